/*
 * Reads the viewer's command line and prints a loaded model as indented text. ParseModelOptions
 * turns the arguments into an SModelOptions. DumpTree, DumpMaterials, DumpPages and DumpMeshes are
 * independent of each other: each walks its own linked lists of engine structures, reads without
 * changing them, and writes to the stream it is given. The recursive helpers carry a depth that
 * sets the indentation.
 */
#include "ModelView.h"

#include <NvTriStrip.h>

#include "Materials.h"
#include "Mesh.h"
#include "Object.h"
#include "Shader.h"
#include "TexPacker.h"
#include "TexturePages.h"
#include "ToolOptions.h"

namespace {

// Goes along siblings in the loop and down to children by recursion, so each object is printed
// before its children. A null obj ends the recursion by printing nothing. The "%*s" with an empty
// string yields the indentation, so depth 2 gives 6 blanks.
void DumpObject(FILE* out, C3dsObj* obj, int depth) {
  for (; obj; obj = obj->m_Next) {
    std::fprintf(out, "%*s%s: points %d, faces %d, mapping %s, origin %g %g %g, pivot %g %g %g\n", 2 + 2 * depth, "",
                 obj->m_Name, obj->m_NumPoints, obj->m_NumFaces, obj->m_TexCoords ? "yes" : "no", obj->m_Origin[0],
                 obj->m_Origin[1], obj->m_Origin[2], obj->m_Pivot[0], obj->m_Pivot[1], obj->m_Pivot[2]);
    DumpObject(out, obj->m_Child, depth + 1);
  }
}

// Whatever is neither a list nor a strip is printed as a fan.
const char* GroupType(int type) { return type == PT_LIST ? "list" : type == PT_STRIP ? "strip" : "fan"; }

// The page a mesh draws with: its shader's first stage's.
const STexPage* MeshPage(const CMesh* mesh) {
  const SShader* shader = mesh->m_Shader;
  // A mesh may lack a shader, or have one without stages; both give null, and so does a first
  // stage with no page. Callers must test the result.
  if (!shader || shader->m_NumStages <= 0 || !shader->m_Stages) return nullptr;
  return shader->m_Stages[0].m_Page;
}

// Prints one mesh and then, one step deeper, its children with theirs. Levels are only listed by
// name here and parts aren't followed at all: DumpMeshes prints both in full.
void DumpMesh(FILE* out, CMesh* mesh, int depth, const char* role) {
  const int indent = 2 + 2 * depth;
  int twoSided = 0, transparent = 0, alpha = -1;
  for (DWORD f = 0; f < mesh->m_NumFaces; ++f) {
    const SMeshFace& face = mesh->m_Faces[f];
    twoSided += (face.m_Flags & FACE_TWO_SIDED) != 0;
    if (face.m_Flags & FACE_TRANSPARENT) {
      ++transparent;
      // The last transparent face decides the alpha shown, so a mesh with mixed values shows just
      // one of them. It stays at -1, and isn't printed, when no face is transparent.
      alpha = face.m_Alpha;
    }
  }
  std::fprintf(out, "%*s%s%s: file %s, points %u, ghosts %u, vertices %u, faces %u (two-sided %d, transparent %d",
               indent, "", role, mesh->m_Name, mesh->m_FileName, mesh->m_NumPoints, mesh->m_NumGhosts,
               mesh->m_NumVertices, mesh->m_NumFaces, twoSided, transparent);
  if (alpha >= 0) std::fprintf(out, ", alpha %d", alpha);
  std::fprintf(out, ")\n");
  std::fprintf(out, "%*s  origin %.3f %.3f %.3f, radius %.3f, box %.3f %.3f %.3f to %.3f %.3f %.3f\n", indent, "",
               mesh->m_Origin[0], mesh->m_Origin[1], mesh->m_Origin[2], mesh->m_Radius, mesh->m_BoxMin[0],
               mesh->m_BoxMin[1], mesh->m_BoxMin[2], mesh->m_BoxMax[0], mesh->m_BoxMax[1], mesh->m_BoxMax[2]);
  const SShader* shader = mesh->m_Shader;
  std::fprintf(out, "%*s  shader %s, flags 0x%X, texture '%s', fade %.2f", indent, "", shader ? shader->m_Name : "-",
               shader ? static_cast<unsigned>(shader->m_Flags) : 0u, mesh->m_TextureName, mesh->m_FadeFactor);
  // The blend factors are printed only when the stage's flag says that it sets them.
  if (shader && shader->m_NumStages > 0 && shader->m_Stages && (shader->m_Stages[0].m_Flags & STAGE_BLEND_FUNC))
    std::fprintf(out, ", blend %u %u", static_cast<unsigned>(shader->m_Stages[0].m_SrcBlend),
                 static_cast<unsigned>(shader->m_Stages[0].m_DestBlend));
  std::fprintf(out, "\n");
  if (mesh->m_NumGroups) {
    std::fprintf(out, "%*s  strips:", indent, "");
    for (int g = 0; g < mesh->m_NumGroups; ++g)
      std::fprintf(out, " %s %u", GroupType(mesh->m_Groups[g].type), mesh->m_Groups[g].numIndices);
    std::fprintf(out, "\n");
  }
  // Levels are numbered from 1, since the mesh itself is the most detailed one, and an absent
  // level shows as "-" so that the numbers still match the slots.
  for (int k = 0; k < mesh->m_NumMips; ++k)
    std::fprintf(out, "%*s  level %d: %s\n", indent, "", k + 1,
                 mesh->m_MipMeshes && mesh->m_MipMeshes[k] ? mesh->m_MipMeshes[k]->m_Name : "-");
  for (CMesh* child = mesh->m_Children; child; child = static_cast<CMesh*>(child->next))
    DumpMesh(out, child, depth + 1, "child ");
}

}  // namespace

void PrintModelUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: modelview --data DIR --mesh NAME [--skin S] [--path xyzrhw|tnl] [--yaw A --pitch B --distance D]\n"
      "                 [--size W H] [--dump] [--pages DIR] --out FILE.bmp\n"
      "Starts the engine headless on the game folder DIR, loads the mesh NAME as the game does\n"
      "(the folders of [Path] Objects, the textures of the skin S beside it) and draws it, its\n"
      "children and its further parts, each at its own origin, under a fixed sun; saves the\n"
      "picture as FILE.bmp.\n"
      "  --skin S       the texture folder beside the mesh file (default Skin01)\n"
      "  --path P       xyzrhw: the software pipeline; tnl: hardware transform (default)\n"
      "  --yaw A        degrees turned about the up axis (default 30)\n"
      "  --pitch B      degrees looked down on the model (default 20)\n"
      "  --distance D   from the model's centre (default: from its size)\n"
      "  --size W H     the picture's size (default 640 480)\n"
      "  --dump         prints the object tree, the materials, the pages and the meshes\n"
      "  --pages DIR    writes each mesh's texture page as DIR/MESH.bmp\n"
      "Exit code 0 when the picture is written, 1 on bad arguments, 2 when the engine, the\n"
      "model or the draw fails.\n");
}

// Returns true both for usable options and for a help request, so the caller must look at *help
// before using the options: after help the needed ones may still be empty. On false the options
// may be partly filled. Options that aren't given keep the values they came in with.
bool ParseModelOptions(int argc, const char* const* argv, SModelOptions* options, bool* help, std::string* error) {
  *help = false;
  CToolOptions args(argc, argv, error);
  while (args.Next()) {
    const std::string& arg = args.Arg();
    const char* v = nullptr;
    if (args.IsHelp()) {
      *help = true;
      return true;
    } else if (arg == "--dump") {
      options->m_Dump = true;
    } else if (arg == "--data" || arg == "--mesh" || arg == "--out" || arg == "--skin" || arg == "--pages") {
      if (!(v = args.Value())) return false;
      // The outer condition admits just these five names, so the last branch can only be --pages.
      // A new text option has to be added in both places.
      std::string* const field = arg == "--data"   ? &options->m_Data
                                 : arg == "--mesh" ? &options->m_Mesh
                                 : arg == "--out"  ? &options->m_Out
                                 : arg == "--skin" ? &options->m_Skin
                                                   : &options->m_Pages;
      *field = v;
    } else if (arg == "--yaw" || arg == "--pitch") {
      // Skipping two characters drops the dashes, so "--yaw" is passed as "yaw", the same form as
      // the literal "distance" below.
      if (!args.Float(arg.c_str() + 2, arg == "--yaw" ? &options->m_Yaw : &options->m_Pitch)) return false;
    } else if (arg == "--distance") {
      if (!args.Float("distance", &options->m_Distance, true)) return false;
    } else if (arg == "--size") {
      if (!args.Size(&options->m_Width, &options->m_Height)) return false;
    } else if (arg == "--path") {
      // In the order of EModelPath.
      if (!args.Choice("path", {"xyzrhw", "tnl"}, &options->m_Path)) return false;
    } else {
      return args.Unknown();
    }
  }
  // Checked after the loop, so the options may come in any order. An empty value counts as
  // missing.
  if (options->m_Data.empty() || options->m_Mesh.empty() || options->m_Out.empty())
    return args.Fail("--data, --mesh and --out are needed");
  return true;
}

// Starts from the object that FindTopObject returns for tree, not from tree itself. A null tree
// prints nothing.
void DumpTree(FILE* out, C3dsObj* tree) {
  if (tree) DumpObject(out, FindTopObject(tree), 0);
}

// Materials not marked as used are left out, so the list can be shorter than the library. A null
// library prints nothing.
void DumpMaterials(FILE* out, const CMatLib* library) {
  if (!library) return;
  for (const CMatTex* m = library->m_FirstMaterial; m; m = m->m_Next) {
    if (!m->m_Used) continue;
    std::fprintf(out, "    %s: texture '%s'", m->m_Name, m->m_TextureFile);
    if (m->m_MaskFile[0]) std::fprintf(out, ", mask '%s'", m->m_MaskFile);
    std::fprintf(out, ", uses %d, frames %d, transparency %u, self-lit %u%s\n", m->m_UseCount, m->m_NumFrames,
                 static_cast<unsigned>(m->m_Transparency), static_cast<unsigned>(m->m_SelfIllumination),
                 m->m_TwoSided ? ", two-sided" : "");
    std::fprintf(out, "      bounds u %.3f to %.3f, v %.3f to %.3f; image %dx%d (%d bytes)%s; mapping %dx%d%s%s\n",
                 m->m_UMin, m->m_UMax, m->m_VMin, m->m_VMax, m->m_BitmapWidth, m->m_BitmapHeight, m->m_PixelSize,
                 m->m_Palette ? " palettised" : "", m->m_MappingWidth, m->m_MappingHeight,
                 m->m_XTiled ? ", x-tiled" : "", m->m_YTiled ? ", y-tiled" : "");
    // The page number and position are shown only when there is a page, as the sizes are read
    // through that pointer.
    if (m->m_Page)
      std::fprintf(out, "      placed in page %d (%dx%d) at %d %d\n", m->m_PageNumber,
                   static_cast<int>(m->m_Page->m_Width), static_cast<int>(m->m_Page->m_Height), m->m_PageX, m->m_PageY);
    else std::fprintf(out, "      not placed\n");
  }
}

void DumpPages(FILE* out, CMesh* mesh) {
  // The parts in order, each with its children, then its levels with theirs
  // (a child's levels are the levels' children).
  for (CMesh* part = mesh; part; part = part->m_NextPart)
    for (int k = -1; k < part->m_NumMips; ++k) {
      // k = -1 stands for the part itself and 0 upwards for its levels, so a part with two levels
      // makes three passes. A missing level gives null, and the inner loop is skipped.
      CMesh* level = k < 0 ? part : part->m_MipMeshes ? part->m_MipMeshes[k] : nullptr;
      for (CMesh* m = level; m;) {
        // There is one line for each mesh with a page, so a page shared by several meshes appears
        // several times.
        if (const STexPage* page = MeshPage(m))
          std::fprintf(out, "  %s: page '%s', %dx%d%s\n", m->m_Name, page->m_Name,
                       static_cast<int>(page->m_Bitmap.m_Width), static_cast<int>(page->m_Bitmap.m_Height),
                       page->m_PaletteSlot >= 0 ? ", palettised" : "");
        // The first step goes from the level down to its first child, and later steps go along
        // that child's siblings. The level's own next is never followed, which keeps the walk
        // within its children; theirs in turn aren't visited.
        m = m == level ? level->m_Children : static_cast<CMesh*>(m->next);
      }
    }
}

void DumpMeshes(FILE* out, CMesh* mesh) {
  std::fprintf(out, "meshes:\n");
  for (CMesh* part = mesh; part; part = part->m_NextPart) {
    // The first mesh has no label and those linked after it are marked as parts, all at depth 0.
    // Their levels follow at depth 1, each with its own children through DumpMesh.
    DumpMesh(out, part, 0, part == mesh ? "" : "part ");
    for (int k = 0; k < part->m_NumMips; ++k)
      if (part->m_MipMeshes && part->m_MipMeshes[k]) DumpMesh(out, part->m_MipMeshes[k], 1, "level ");
  }
}
