/*
 * Turns sceneview's argument list into an SSceneOptions and prints the usage text.
 * ParseSceneOptions walks the arguments once, left to right, and stores each value as soon as it
 * is read. Order matters for the objects: --model and --light append to their lists, while --at,
 * --angles and --scale change the last model added, which LastModel finds. Other options given
 * twice keep the later value. Whether enough was given to build a scene and write a picture is
 * checked only after the last argument.
 */
#include "SceneOptions.h"

#include <climits>
#include <cstdlib>

#include "ToolOptions.h"

namespace {

// Three numbers after an option, each refused with "bad WHAT 'VALUE'".
bool Floats(CToolOptions* args, const char* what, float* values, int count = 3) {
  // Stops at the first value refused. The ones before it are already written, so a caller has to
  // give up the whole result on false.
  for (int i = 0; i < count; ++i)
    if (!args->Float(what, &values[i])) return false;
  return true;
}

// Angles are whole 4096ths of a turn; any int is taken (the engine masks them).
bool Angles(CToolOptions* args, const char* what, int* values) {
  for (int i = 0; i < 3; ++i) {
    const char* v = args->Value();
    if (!v) return false;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // strtol must use at least one digit and then the whole text: "1024" passes, while "12.5"
    // stops at the point and "abc" does not start, so both are refused. The range test stands
    // before the cast because long is wider than int on some platforms.
    if (end == v || *end || n < INT_MIN || n > INT_MAX) return args->Fail("bad " + std::string(what) + " '" + v + "'");
    values[i] = static_cast<int>(n);
  }
  return true;
}

// --at, --angles and --scale belong to the --model before them.
SSceneModel* LastModel(CToolOptions* args, SSceneOptions* options) {
  // back() needs a filled list. Objects of a --scene file don't count here, since they are read
  // later and keep their own placing.
  if (options->m_Models.empty()) {
    args->Fail(args->Arg() + " needs a --model before it");
    return nullptr;
  }
  // Points into the vector, so it holds only until the next --model grows the list; the callers
  // use it up within their own branch.
  return &options->m_Models.back();
}

}  // namespace

void PrintSceneUsage(FILE* out) {
  // The text is itself the format string, so a percent sign added to it must be doubled. The
  // defaults it names repeat the initialisers of SSceneOptions and have to change with them.
  std::fprintf(
      out,
      "usage: sceneview --data DIR (--model NAME [--at X Y Z] [--angles A B C] [--scale S] | --scene FILE)...\n"
      "                 [--light point|spot X Y Z RANGE]... [--camera X Y Z A B C] [--path xyzrhw|tnl]\n"
      "                 [--mirror stencil|texture] [--skin S] [--size W H] [--save FILE] --out FILE.bmp\n"
      "Starts the engine headless on the game folder DIR, builds the scene's objects, links them\n"
      "and their lights into the scene grid, renders one frame through one camera and saves the\n"
      "picture as FILE.bmp.\n"
      "  --model NAME    an object of the mesh NAME (searched as the game searches meshes), with\n"
      "                  the mesh's children as child objects and its further parts; repeat for more\n"
      "  --at X Y Z      where the last --model stands (default 0 0 0)\n"
      "  --angles A B C  its three angles in 4096ths of a turn (1024 is a quarter turn)\n"
      "  --scale S       its scale (not 0; a negative scale mirrors it through its origin)\n"
      "  --scene FILE    the objects of a record stream, as --save writes it\n"
      "  --light K X Y Z RANGE  a point or spot light at X Y Z reaching RANGE units, owned by\n"
      "                  the first object; a spot points at that object. When the scene has\n"
      "                  lights the fixed sun is off, so the picture shows them over the ambient\n"
      "  --camera X Y Z A B C  the camera's position and angles (default: the whole scene seen\n"
      "                  from 30 degrees to the side and 20 above, as modelview shows a model)\n"
      "  --path P        xyzrhw: the software pipeline; tnl: hardware transform (default)\n"
      "  --mirror M      stencil: mirrors through the stencil buffer; texture: through the\n"
      "                  \"#Mirror\" target (default: the folder's [SpecialFx] Mirror);\n"
      "                  mirrors need the tnl path\n"
      "  --skin S        the texture folder beside the mesh files (default Skin01)\n"
      "  --size W H      the picture's size (default 640 480)\n"
      "  --save FILE     writes the scene's objects as a record stream that --scene reads\n"
      "Exit code 0 when the picture is written, 1 on bad arguments, 2 when the engine, the\n"
      "scene or the writing fails.\n");
}

bool ParseSceneOptions(int argc, const char* const* argv, SSceneOptions* options, bool* help, std::string* error) {
  *help = false;
  CToolOptions args(argc, argv, error);
  while (args.Next()) {
    const std::string& arg = args.Arg();
    const char* v = nullptr;
    if (args.IsHelp()) {
      *help = true;
      // Leaves before the check for needed options, so --help works alone. The options may be only
      // partly filled then, and a caller must look at help first.
      return true;
    } else if (arg == "--data" || arg == "--scene" || arg == "--out" || arg == "--save" || arg == "--skin") {
      if (!(v = args.Value())) return false;
      // The last arm takes --skin without naming it: an option added to the condition above
      // without its own arm here would land in m_Skin.
      std::string* const field = arg == "--data"    ? &options->m_Data
                                 : arg == "--scene" ? &options->m_Scene
                                 : arg == "--out"   ? &options->m_Out
                                 : arg == "--save"  ? &options->m_Save
                                                    : &options->m_Skin;
      *field = v;
    } else if (arg == "--model") {
      if (!(v = args.Value())) return false;
      // Starts from the defaults of SSceneModel (origin, no turn, scale 1), so the options after
      // it give only what differs. A repeated name makes a second object.
      options->m_Models.emplace_back();
      options->m_Models.back().m_Mesh = v;
    } else if (arg == "--at") {
      SSceneModel* model = LastModel(&args, options);
      if (!model || !Floats(&args, "position", model->m_At)) return false;
    } else if (arg == "--angles") {
      SSceneModel* model = LastModel(&args, options);
      if (!model || !Angles(&args, "angle", model->m_Angles)) return false;
    } else if (arg == "--scale") {
      SSceneModel* model = LastModel(&args, options);
      if (!model || !args.Float("scale", &model->m_Scale)) return false;
      // Compares the parsed number, so "0.0" is refused like "0".
      if (model->m_Scale == 0.0f) return args.Fail("bad scale '0'");
    } else if (arg == "--light") {
      // Filled as a local and appended only when kind, position and range are all read, so the
      // list holds no half-read light.
      SSceneLight light;  // kinds in the order of ESceneLightKind
      if (!args.Choice("light", {"point", "spot"}, &light.m_Kind) || !Floats(&args, "light position", light.m_At) ||
          !args.Float("range", &light.m_Range, true))
        return false;
      options->m_Lights.push_back(light);
    } else if (arg == "--camera") {
      if (!Floats(&args, "camera position", options->m_CameraAt) ||
          !Angles(&args, "camera angle", options->m_CameraAngles))
        return false;
      // Without this flag the view is fitted around the scene and the stored position and angles
      // are not used.
      options->m_HasCamera = true;
    } else if (arg == "--size") {
      if (!args.Size(&options->m_Width, &options->m_Height)) return false;
    } else if (arg == "--path") {
      // In the order of EScenePath.
      if (!args.Choice("path", {"xyzrhw", "tnl"}, &options->m_Path)) return false;
    } else if (arg == "--mirror") {
      // The choice can't go straight into m_Mirror: "texture" is choice 1, but 1 in ESceneMirror
      // is MIRROR_STENCIL, because MIRROR_AS_INI takes 0.
      int mirror = 0;
      if (!args.Choice("mirror", {"stencil", "texture"}, &mirror)) return false;
      options->m_Mirror = mirror == 0 ? MIRROR_STENCIL : MIRROR_TEXTURE;
    } else {
      return args.Unknown();
    }
  }
  // Either source of objects is enough, and both may be given: the stream's objects then come
  // first, so its first object owns the lights.
  if (options->m_Data.empty() || options->m_Out.empty() || (options->m_Models.empty() && options->m_Scene.empty()))
    return args.Fail("--data, --model or --scene, and --out are needed");
  return true;
}
