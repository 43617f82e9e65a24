// The 3DS reader: objects and their order, texture vertices and the face
// coordinates of material groups, the keyframer's hierarchy, damaged counts
// and corners, lights, and the tree's lifetime with its materials.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Model3dsFixture.h"
#include "TexPacker.h"

namespace {

using C3dsObjectTest = C3dsFixture;

// The names, each below its parent, indented.
void Hierarchy(C3dsObj* first, int depth, std::string* out) {
  // Children are written before the next sibling, so the string reads in tree order. An empty tree
  // (a null first object) adds nothing.
  for (C3dsObj* o = first; o; o = o->m_Next) {
    *out += std::string(2 * static_cast<size_t>(depth), ' ') + o->m_Name + "\n";
    Hierarchy(o->m_Child, depth + 1, out);
  }
}

// The walk starts at the top object, so it can be given any object of the tree. Only the top level
// is listed, and each name is followed by a blank, which is why the expected strings end in one.
std::string Names(C3dsObj* tree) {
  std::string out;
  for (C3dsObj* o = FindTopObject(tree); o; o = o->m_Next) out += std::string(o->m_Name) + " ";
  return out;
}

// The first object in the file stays on top and each later one ends up directly behind it: A, then
// A B, then A C B. Other tests depend on this order when they expect a certain sibling or top
// object.
TEST_F(C3dsObjectTest, LaterObjectsFollowTheTopObjectInReverseFileOrder) {
  S3dsModelDesc model;
  for (const char* name : {"A", "B", "C"}) model.m_Objects.push_back(Triangle(name));
  C3dsObj* tree = Read(model);
  EXPECT_EQ(Names(tree), "A C B ");
  EXPECT_EQ(tree->m_NumObjects, 3);
  EXPECT_STREQ(tree->m_FileName, "test.3DS");
  EXPECT_EQ(tree->m_Points[1].m_Link, -1);
  EXPECT_FLOAT_EQ(tree->m_Points[1].m_X, 1.0f);
}

// Each row puts the same number into u and v, so one input checks both the snapping and the flip.
// For 2.0004 the snapped u is 2 and the flipped v is 1 - 2 = -1; without snapping v would be about
// -1.0004 and the float comparison would fail.
TEST_F(C3dsObjectTest, TextureVerticesSnapOntoWholeNumbersAndVIsFlipped) {
  struct SCase {
    float m_In, m_U, m_FlippedV;
  } const cases[] = {
      {0.9995f, 1.0f, 0.0f}, {2.0004f, 2.0f, -1.0f}, {0.25f, 0.25f, 0.75f}, {-0.0005f, 0.0f, 1.0f}, {3.5f, 3.5f, -2.5f},
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    model.m_Objects.push_back(Triangle("T"));
    model.m_Objects[0].m_Mapping[1] = {c.m_In, c.m_In};
    C3dsObj* tree = Read(model);
    // The lines below index the array, so a missing one has to end the test here.
    ASSERT_NE(tree->m_TexCoords, nullptr);
    EXPECT_FLOAT_EQ(tree->m_TexCoords[1][0], c.m_U) << c.m_In;
    EXPECT_FLOAT_EQ(tree->m_TexCoords[1][1], c.m_FlippedV) << c.m_In;
  }
}

// A group gives its faces the corners' coordinates, snapped down within 0.02
// of a whole number and shifted back by the largest whole part above 1.
TEST_F(C3dsObjectTest, GroupCoordinatesAreShiftedByTheirLargestWholePartAboveOne) {
  // In the first row the largest whole part is 3, so 3 is taken from all three corners. In the
  // second it is only 1, which is not above 1, so nothing moves. In the third, 2.01 becomes 2 and
  // 2 is subtracted: 0, 0.5 and -0.5. Negative values cause no shift. The last row subtracts 1e30,
  // beside which the 0.5 of the other corners vanishes in a float.
  struct SCase {
    float m_U[3];
    float m_Expected[3];
  } const cases[] = {
      {{3.2f, 3.5f, 3.8f}, {0.2f, 0.5f, 0.8f}},
      {{1.2f, 1.5f, 1.8f}, {1.2f, 1.5f, 1.8f}},
      {{2.01f, 2.5f, 1.5f}, {0.0f, 0.5f, -0.5f}},  // 2.01 snaps to 2; 1.5 stays below 0
      {{-3.5f, 0.25f, 0.5f}, {-3.5f, 0.25f, 0.5f}},
      {{1e30f, 0.5f, 0.5f}, {0.0f, -1e30f, -1e30f}},  // in double: no overflow
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    model.m_Materials.push_back({});
    model.m_Materials[0].m_Name = "Wood";
    S3dsObjectDesc o = Triangle("T");
    // v is written flipped back, so the face sees 0.5.
    for (int i = 0; i < 3; ++i) o.m_Mapping[i] = {c.m_U[i], 0.5f};
    // The group writes the name in lower case while the material is "Wood": materials are matched
    // without regard to case.
    o.m_Groups.push_back({"wood", {0}});
    model.m_Objects.push_back(o);
    C3dsObj* tree = Read(model);
    ASSERT_NE(tree->m_Faces[0].m_Material, nullptr) << m_Log;
    for (int i = 0; i < 3; ++i) {
      // A face holds u and v of its corners interleaved, u of corner i at 2 * i and v right after
      // it. The tolerance grows with the expected value, as a fixed 1e-5 would mean nothing beside
      // 1e30.
      EXPECT_NEAR(tree->m_Faces[0].m_TexCoords[2 * i], c.m_Expected[i], 1e-5 * (1 + std::fabs(c.m_Expected[i])))
          << c.m_U[i];
      EXPECT_FLOAT_EQ(tree->m_Faces[0].m_TexCoords[2 * i + 1], 0.5f);
    }
    // The bounds never go below 0.
    EXPECT_GE(tree->m_Faces[0].m_Material->m_UMin, 0.0f);
  }
}

TEST_F(C3dsObjectTest, AGroupWidensItsMaterialsBoundsAndCountsItsFaces) {
  S3dsModelDesc model;
  model.m_Materials.push_back({});
  model.m_Materials[0].m_Name = "Stone";
  model.m_Materials.push_back({});
  model.m_Materials[1].m_Name = "Unused";
  S3dsObjectDesc o = Triangle("T");
  o.m_Points.push_back({1, 1, 0});
  o.m_Mapping = {{0.25f, 0.75f}, {0.5f, 0.5f}, {0.75f, 0.25f}, {0.5f, 0.9f}};
  // The first three numbers are the corners. The fourth is not one: 7 lies past the four points
  // here and the face is still kept.
  o.m_Faces.push_back({1, 3, 2, 7});
  o.m_Groups.push_back({"STONE", {0, 1}});
  o.m_Groups.push_back({"Unused", {}});
  model.m_Objects.push_back(o);
  C3dsObj* tree = Read(model);
  CMatTex* stone = FindMaterial(g_MatLib, "stone");
  ASSERT_NE(stone, nullptr);
  // The use count goes up by one for each face, whereas m_Used is a mark that stays 1 however many
  // faces there are.
  EXPECT_EQ(stone->m_UseCount, 2);
  EXPECT_EQ(stone->m_Used, 1);
  EXPECT_FLOAT_EQ(stone->m_UMin, 0.25f);
  EXPECT_FLOAT_EQ(stone->m_UMax, 0.75f);
  // 1 - 0.9 is not exact in a float, hence the tolerance here and not for the other bounds.
  EXPECT_NEAR(stone->m_VMin, 0.1f, 1e-6);
  EXPECT_FLOAT_EQ(stone->m_VMax, 0.75f);
  // A group of no faces marks nothing.
  EXPECT_EQ(FindMaterial(g_MatLib, "Unused")->m_Used, 0);
  // Neither the different case of "STONE" nor the group without faces counts as a problem.
  EXPECT_EQ(tree->m_Warnings, 0) << m_Log;
}

// Three things stop a group from reaching its faces: no material library, an object without
// texture vertices, and a name the library does not hold. In each case the face is left without a
// material and the object stays usable.
TEST_F(C3dsObjectTest, MaterialGroupProblemsSetTheMaterialWarning) {
  struct SCase {
    bool m_Library, m_Mapping;
    const char* m_Group;
    const char* m_Message;
  } const cases[] = {
      {false, true, "Wood", "attribution matériau/face impossible: pas de structure CMatLib\n"},
      {true, false, "Wood", "allocation des matériaux inutile: coord de mapping manquantes\n"},
      {true, true, "Metal", "mapping impossible: matériau manquant (Metal)\n"},
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    model.m_Materials.push_back({});
    model.m_Materials[0].m_Name = "Wood";
    S3dsObjectDesc o = Triangle("T");
    // Leaving the texture vertices out altogether is not the same as a wrong number of them: the
    // exact comparison of m_Warnings below shows that no count warning is added.
    if (!c.m_Mapping) o.m_Mapping.clear();
    o.m_Groups.push_back({c.m_Group, {0}});
    model.m_Objects.push_back(o);
    C3dsObj* tree = Read(model, c.m_Library);
    EXPECT_EQ(tree->m_Warnings, OBJ_WARN_MATERIAL) << c.m_Message;
    EXPECT_NE(m_Log.find(std::string("Warning: InterpretChunk -> ") + c.m_Message), std::string::npos) << m_Log;
    EXPECT_EQ(tree->m_Faces[0].m_Material, nullptr);
    // Without a library the material chunk itself is refused too.
    EXPECT_EQ(m_Log.find("gestion des matériaux impossible: pas de structure CMatLib dispo\n") != std::string::npos,
              !c.m_Library);
  }
}

// Two texture vertices for three points: the array is refused as a whole, not filled in part, so
// m_TexCoords is either null or has an entry for each point.
TEST_F(C3dsObjectTest, AWrongTextureVertexCountIsRefusedWithItsWarning) {
  S3dsModelDesc model;
  model.m_Objects.push_back(Triangle("T"));
  model.m_Objects[0].m_Mapping.pop_back();
  C3dsObj* tree = Read(model);
  EXPECT_EQ(tree->m_TexCoords, nullptr);
  EXPECT_EQ(tree->m_Warnings, OBJ_WARN_TEXCOORD_COUNT);
  EXPECT_NE(m_Log.find("Warning: InterpretChunk -> nombre de coordonnées de mapping incorrect\n"), std::string::npos);
}

// A face with a corner past the points is dropped (one warning an object);
// group numbers still name the file's faces, and numbers past the faces are
// counted and ignored.
TEST_F(C3dsObjectTest, FacesWithACornerPastThePointsAreDroppedAndGroupsStillFindTheirFaces) {
  S3dsModelDesc model;
  model.m_Materials.push_back({});
  model.m_Materials[0].m_Name = "Wood";
  S3dsObjectDesc o = Triangle("T");
  o.m_Points.push_back({1, 1, 0});
  // The texture vertices must match the points in number. Without this one they would be refused
  // and the group could not give out its material.
  o.m_Mapping.push_back({1, 1});
  // With four points, valid corners are 0 to 3. File faces 0 (corner 9) and 2 (corner 7) are
  // dropped; file face 1 becomes face 0 and file face 3 becomes face 1. The group's number 3 must
  // therefore reach kept face 1, its number 0 means a dropped face, and 40 and 41 are past the
  // four faces of the file.
  o.m_Faces = {{0, 1, 9, 7}, {0, 1, 3, 7}, {3, 7, 0, 7}, {1, 3, 2, 7}};
  o.m_Groups.push_back({"Wood", {3, 0, 40, 41}});
  model.m_Objects.push_back(o);
  C3dsObj* tree = Read(model);
  ASSERT_EQ(tree->m_NumFaces, 2);
  EXPECT_EQ(tree->m_Faces[0].m_Points[2], 3);
  // This is file face 1, which the group does not name. If the group's 0 were used as an index
  // into the kept faces, this face would wrongly get the material.
  EXPECT_EQ(tree->m_Faces[0].m_Material, nullptr);
  EXPECT_EQ(tree->m_Faces[1].m_Points[0], 1);
  ASSERT_NE(tree->m_Faces[1].m_Material, nullptr);
  // Only the face that was kept is counted, not the dropped one the group also names.
  EXPECT_EQ(tree->m_Faces[1].m_Material->m_UseCount, 1);
  // The 2 are 40 and 41. Number 0 is within the file's four faces, so it is not reported here
  // although its face is gone.
  EXPECT_NE(m_Log.find("2 face numbers of group 'Wood' in 'T' past the face count (4); ignored"), std::string::npos)
      << m_Log;
  EXPECT_NE(m_Log.find("2 faces of 'T' with a corner past the point count (4); dropped"), std::string::npos) << m_Log;
}

// One NaN or infinite coordinate costs the object all its points, not just the bad one. The first
// row is the control: the same triangle with finite numbers keeps its three points.
TEST_F(C3dsObjectTest, PointArraysThatCannotBeTakenLeaveNoPoints) {
  const float inf = std::numeric_limits<float>::infinity();
  struct SCase {
    std::array<float, 3> m_Point;
    int m_Count;  // points written (the count field may say otherwise)
    const char* m_Message;
    int m_Points;
  } const cases[] = {
      {{0, 0, 0}, 3, "", 3},
      {{std::nanf(""), 0, 0}, 3, "non-finite coordinate of point 1 in 'T'; the object has no points", 0},
      {{0, inf, 0}, 3, "non-finite coordinate of point 1 in 'T'; the object has no points", 0},
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    model.m_Objects.push_back(Triangle("T"));
    model.m_Objects[0].m_Points[1] = c.m_Point;
    C3dsObj* tree = Read(model);
    EXPECT_EQ(tree->m_NumPoints, c.m_Points) << m_Log;
    // An empty message is found in any log, so the control row is judged by its point count alone.
    EXPECT_NE(m_Log.find(c.m_Message), std::string::npos) << m_Log;
    // Without points any corner is past the end, so the faces go as well and no array is left
    // behind.
    if (!c.m_Points) {
      EXPECT_EQ(tree->m_NumFaces, 0);
      EXPECT_EQ(tree->m_Points, nullptr);
    }
  }
}

// Hand-made chunks: counts that do not fit, a second point array, nesting.
Bytes3ds Wrap(const std::function<void(C3dsWriter&)>& objectBody) {
  // The chunks open from the outside in, and the object's name comes before its inner chunk. The
  // body writes inside the triangle object, at depth 4, and can store counts that disagree with
  // the data.
  C3dsWriter w;
  w.Begin(CHUNK_MAIN);
  w.Begin(CHUNK_EDITOR);
  w.Begin(CHUNK_NAMED_OBJECT);
  w.String("T");
  w.Begin(CHUNK_TRIANGLE_OBJECT);
  objectBody(w);
  w.End();
  w.End();
  w.End();
  w.End();
  return w.Data();
}

// The count in the header and the number of points written are separate, so a chunk can claim more
// than it holds. The x values run x, x + 1, x + 2 and so on, which lets a test tell from the first
// point which array was taken.
void Points(C3dsWriter& w, int count, int written, float x) {
  w.Begin(CHUNK_POINT_ARRAY);
  w.U16(static_cast<std::uint16_t>(count));
  for (int i = 0; i < written; ++i) {
    w.Float(x + float(i));
    w.Float(0);
    w.Float(0);
  }
  w.End();
}

// The second array (x from 10) replaces the first. The third claims 9 points, 108 bytes of floats,
// but holds 4, 48 bytes. It is skipped before it can disturb the array already read, so four
// points starting at 10 remain.
TEST_F(C3dsObjectTest, ACountThatDoesNotFitSkipsItsChunkAndASecondPointArrayReplacesTheFirst) {
  C3dsObj* tree = Read(Wrap([](C3dsWriter& w) {
    Points(w, 3, 3, 0);
    Points(w, 4, 4, 10);
    Points(w, 9, 4, 20);  // says 9, holds 4
    // A face takes four 16-bit numbers, so the four written here make one face while the count
    // says two. The whole chunk is skipped; the one complete face is not rescued.
    w.Begin(CHUNK_FACE_ARRAY);
    w.U16(2);
    for (int v : {0, 1, 2, 7}) w.U16(static_cast<std::uint16_t>(v));
    w.End();
  }));
  ASSERT_EQ(tree->m_NumPoints, 4);
  EXPECT_FLOAT_EQ(tree->m_Points[0].m_X, 10.0f);
  EXPECT_EQ(tree->m_NumFaces, 0);
  EXPECT_NE(m_Log.find("chunk 0x4110 at"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("too short for its count 9; skipped"), std::string::npos) << m_Log;
  EXPECT_NE(m_Log.find("too short for its count 2; skipped"), std::string::npos) << m_Log;
}

// 32767 is the largest signed 16-bit number. The two reads stand on either side of the limit: one
// point more and the object has none at all, not a shortened array.
TEST_F(C3dsObjectTest, PointArraysAbove32767GiveNoPoints) {
  C3dsObj* tree = Read(Wrap([](C3dsWriter& w) { Points(w, 32768, 32768, 0); }));
  EXPECT_EQ(tree->m_NumPoints, 0);
  tree = Read(Wrap([](C3dsWriter& w) { Points(w, 32767, 32767, 0); }));
  EXPECT_EQ(tree->m_NumPoints, 32767);
}

TEST_F(C3dsObjectTest, ChunksNestedPast32AreSkippedAndUnknownChunksAnywhereBySize) {
  // Triangle objects nest in triangle objects: the points at depth 33 are not read.
  auto nested = [](int levels) {
    return Wrap([levels](C3dsWriter& w) {
      for (int i = 0; i < levels; ++i) w.Begin(CHUNK_TRIANGLE_OBJECT);
      Points(w, 3, 3, 0);
      for (int i = 0; i < levels; ++i) w.End();
    });
  };
  // The wrapping gives main, editor, named object and triangle object, depths 1 to 4. With 27 more
  // levels the deepest triangle object is at 31 and the points at 32, the last depth read; with 28
  // they are at 33.
  EXPECT_EQ(Read(nested(27))->m_NumPoints, 3) << m_Log;
  EXPECT_EQ(Read(nested(28))->m_NumPoints, 0);
  EXPECT_NE(m_Log.find("chunk 0x4110 at"), std::string::npos);
  EXPECT_NE(m_Log.find("nested deeper than 32; skipped"), std::string::npos) << m_Log;

  S3dsModelDesc model;
  model.m_Objects.push_back(Triangle("T"));
  model.m_Objects[0].m_ObjectExtra.push_back({0x4165, {1, 2, 3}});
  model.m_Objects[0].m_Smoothing = {1};
  model.m_EditorExtra.push_back({0x1234, {0x00, 0x41, 0x06, 0, 0, 0}});  // looks like a chunk: not read as one
  // A second object shows that reading goes on at the right byte after the unknown chunks: a
  // wrongly skipped size would lose or garble one of the two.
  model.m_Objects.push_back(Triangle("U"));
  const std::string whole = Dump(Read(model));
  EXPECT_EQ(whole, "T points 3 faces 1 mapped 1\n  face 0 1 2 -\nU points 3 faces 1 mapped 1\n  face 0 1 2 -\n");
  // Unknown chunks are passed over silently, unlike those that are too short or too deep.
  EXPECT_EQ(m_Log.find("Warning"), std::string::npos) << m_Log;
}

// The file lists each axis as a row and the object keeps it as a column, so the X axis (0, 1, 0)
// puts its 1 at m_Axes[1][0] and the Y axis its -1 at m_Axes[0][1]. The pivot (2, 0, 3) becomes 2
// times X plus 3 times Z, which is (0, 2, 3). The origin is not added to it.
TEST_F(C3dsObjectTest, LocalAxesAreColumnsAndThePivotIsTurnedByThem) {
  S3dsModelDesc model;
  S3dsObjectDesc o = Triangle("T");
  o.m_HasAxes = true;
  // X axis along file y, Y axis along -x, Z up; origin (5, 6, 7).
  const float axes[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 6, 7}};
  std::memcpy(o.m_Axes, axes, sizeof axes);
  model.m_Objects.push_back(o);
  S3dsNodeDesc node;
  // The node finds its object by this name; without the match the pivot would belong to nothing.
  node.m_Name = "T";
  node.m_HasPivot = true;
  node.m_Pivot[0] = 2;
  node.m_Pivot[2] = 3;
  model.m_Nodes.push_back(node);
  C3dsObj* tree = Read(model);
  EXPECT_FLOAT_EQ(tree->m_Axes[1][0], 1.0f);
  EXPECT_FLOAT_EQ(tree->m_Axes[0][1], -1.0f);
  EXPECT_FLOAT_EQ(tree->m_Origin[2], 7.0f);
  EXPECT_FLOAT_EQ(tree->m_Pivot[0], 2.0f);
  EXPECT_FLOAT_EQ(tree->m_RotatedPivot[0], 0.0f);
  EXPECT_FLOAT_EQ(tree->m_RotatedPivot[1], 2.0f);
  EXPECT_FLOAT_EQ(tree->m_RotatedPivot[2], 3.0f);
}

// The keyframer's node table: parents through dummies, by full names, never
// a cycle, numbers outside the table none.
TEST_F(C3dsObjectTest, TheKeyframerBuildsTheHierarchy) {
  // All rows use the same four objects, and only the nodes differ. A dummy is passed through, so
  // Wheel hangs below Body, the dummy's parent. In the cycle row Wheel goes below Body and the
  // opposite link is refused. Dummies that are each other's parent lead to no object, so Kid stays
  // on top. A parent number outside the table silently means no parent, while a node number past
  // it is an error and that node is ignored.
  struct SNode {
    int m_Id;
    const char* m_Name;
    int m_Parent;
  };
  struct SCase {
    const char* m_What;
    std::vector<SNode> m_Nodes;
    const char* m_Tree;
    const char* m_Message;
  } const cases[] = {
      {"a dummy between",
       {{0, "Body", -1}, {1, "$$$DUMMY", 0}, {2, "Wheel", 1}},
       "Body\n  Wheel\nLongNameOfTheParent\nKid\n",
       ""},
      {"a parent named past 11 characters",
       {{0, "LongNameOfTheParent", -1}, {1, "Kid", 0}},
       "Body\nWheel\nLongNameOfTheParent\n  Kid\n",
       ""},
      {"a cycle",
       {{0, "Body", 1}, {1, "Wheel", 0}, {2, "Body", 1}},
       "Body\n  Wheel\nLongNameOfTheParent\nKid\n",
       "'Body' can't be a child of 'Wheel', its own descendant"},
      {"a self parent", {{0, "Body", 0}}, "Body\nWheel\nLongNameOfTheParent\nKid\n", "its own descendant"},
      {"a dummy cycle",
       {{0, "$$$DUMMY", 1}, {1, "$$$dummy", 0}, {2, "Kid", 0}},
       "Body\nWheel\nLongNameOfTheParent\nKid\n",
       ""},
      {"parents outside the table",
       {{0, "Kid", 3000}, {1, "Wheel", -7}},
       "Body\nWheel\nLongNameOfTheParent\nKid\n",
       ""},
      {"a missing object",
       {{0, "Body", -1}, {1, "Nobody", 0}},
       "Body\nWheel\nLongNameOfTheParent\nKid\n",
       "Warning: Can't find object 'Nobody' (from KeyFramer) in object list!\n"},
      {"a missing parent",
       {{0, "Ghost", -1}, {1, "Kid", 0}},
       "Body\nWheel\nLongNameOfTheParent\nKid\n",
       "Warning: Can't find parent object 'Ghost' of 'Kid' (from KeyFramer) in object list!\n"},
      {"a node number past the table",
       {{0, "Body", -1}, {2048, "Wheel", 0}},
       "Body\nWheel\nLongNameOfTheParent\nKid\n",
       "Error: InterpretChunkKeyFramer -> Increase NUM_NAMES macro value\n"},
  };
  for (const SCase& c : cases) {
    S3dsModelDesc model;
    // Written so that the reader's order is Body, Wheel, LongName..., Kid.
    for (const char* name : {"Body", "Kid", "LongNameOfTheParent", "Wheel"}) model.m_Objects.push_back(Triangle(name));
    for (const SNode& n : c.m_Nodes) {
      S3dsNodeDesc node;
      node.m_Id = n.m_Id;
      node.m_Name = n.m_Name;
      node.m_Parent = n.m_Parent;
      model.m_Nodes.push_back(node);
    }
    std::string tree;
    // The whole tree is compared, so an object lost or listed twice while being moved below its
    // parent shows up as well as a wrong parent.
    Hierarchy(FindTopObject(Read(model)), 0, &tree);
    EXPECT_EQ(tree, c.m_Tree) << c.m_What << "\n" << m_Log;
    EXPECT_NE(m_Log.find(c.m_Message), std::string::npos) << c.m_What << "\n" << m_Log;
  }
}

// A dummy node never has an object of its own: looking for none is no fault.
TEST_F(C3dsObjectTest, ADummyNodeIsNotLookedForAsAnObject) {
  S3dsModelDesc model;
  model.m_Objects = {Triangle("Body"), Triangle("Flame")};
  model.m_Nodes = {{0, "Body", -1}, {1, "$$$DUMMY", 0}, {2, "Flame", 1}};
  C3dsObj* tree = Read(model);
  ASSERT_NE(tree->m_Child, nullptr);
  EXPECT_STREQ(tree->m_Child->m_Name, "Flame");
  // The log must be completely empty, so any complaint about the dummy's name fails the test.
  EXPECT_EQ(m_Log, "");
}

// The same nodes are written twice, first without the segment and then with it. Without it both
// objects stay siblings on the top level; with it Kid leaves the sibling list and becomes Body's
// child.
TEST_F(C3dsObjectTest, NodesBeforeTheSegmentOrWithoutOneAreNotRead) {
  S3dsModelDesc model;
  model.m_Objects.push_back(Triangle("Body"));
  model.m_Objects.push_back(Triangle("Kid"));
  model.m_Nodes = {{}, {}};
  // This node keeps its default number, 0, which is the one Kid names as its parent below.
  model.m_Nodes[0].m_Name = "Body";
  model.m_Nodes[1].m_Id = 1;
  model.m_Nodes[1].m_Name = "Kid";
  model.m_Nodes[1].m_Parent = 0;
  model.m_Segment = false;
  C3dsObj* tree = Read(model);
  EXPECT_EQ(tree->m_Child, nullptr);
  EXPECT_NE(tree->m_Next, nullptr);
  model.m_Segment = true;
  tree = Read(model);
  ASSERT_NE(tree->m_Child, nullptr);
  EXPECT_STREQ(tree->m_Child->m_Name, "Kid");
  EXPECT_EQ(tree->m_Next, nullptr);
  // The top can be found starting from a child, not only from the top level.
  EXPECT_EQ(FindTopObject(tree->m_Child), tree);
  EXPECT_EQ(FindObjectByName(tree->m_Child, "Kid"), tree->m_Child);
  // Object names are compared with their case, unlike the names of materials.
  EXPECT_EQ(FindObjectByName(tree, "kid"), nullptr);
}

// A light adds no object to the tree: its values only reach the log. The exact comparison fixes
// the order of the lines too. Red and blue are 1 in the log because only green is changed from the
// description's default.
TEST_F(C3dsObjectTest, LightsAreLoggedOnly) {
  S3dsModelDesc model;
  model.m_Objects.push_back(Triangle("T"));
  S3dsLightDesc light;
  light.m_Position[0] = 1;
  light.m_Colour[1] = 0.5f;
  light.m_Spot = true;
  light.m_Target[2] = 3;
  light.m_HotSpot = 10;
  light.m_FallOff = 20;
  light.m_HasRange = true;
  light.m_RangeStart = 4;
  light.m_RangeEnd = 5;
  light.m_HasMultiplier = true;
  light.m_Multiplier = 2;
  model.m_Lights.push_back(light);
  C3dsObj* tree = Read(model);
  EXPECT_EQ(m_Log,
            "\tLight => x: 1.000000; y: 0.000000; z: 0.000000\n"
            "\tLight => R: 1.000000; G: 0.500000; B: 1.000000\n"
            "\tLight Target => x: 0.000000; y: 0.000000; z: 3.000000\n"
            "\tLight HotSpot: 10.000000; FallOff: 20.000000\n"
            "\tLight RangeStart: 4.000000\n"
            "\tLight RangeEnd: 5.000000\n"
            "\tLight Multi: 2.000000\n");
  EXPECT_EQ(tree->m_Next, nullptr);
}

// The constructor cannot return a failure, so a missing file shows only in the log and in an
// object without points. That object still keeps its file name and can be deleted like any other.
TEST_F(C3dsObjectTest, AMissingFileLeavesAnEmptyObject) {
  testing::internal::CaptureStdout();
  C3dsObj* tree = new C3dsObj("Meshes\\Nothing.3DS");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log,
            "\n  ================ 3DS Loader : Meshes\\Nothing.3DS ================\n"
            "Error: InitObject -> can't find file 'Meshes\\Nothing.3DS' !\n");
  EXPECT_EQ(tree->m_NumPoints, 0);
  EXPECT_STREQ(tree->m_FileName, "Meshes\\Nothing.3DS");
  delete tree;
}

// The file is written with a forward slash and opened with a backslash, so the file layer must
// accept both as separators.
TEST_F(C3dsObjectTest, AFileIsReadThroughTheFileLayer) {
  S3dsModelDesc model;
  model.m_Objects.push_back(Triangle("Disk"));
  const Bytes3ds bytes = Write3dsModel(model);
  // The string is built from a range, not from a character pointer, because the data contains zero
  // bytes that would otherwise end it early.
  WriteFile("Meshes/Disk.3DS", std::string(bytes.begin(), bytes.end()));
  testing::internal::CaptureStdout();
  C3dsObj* tree = new C3dsObj("Meshes\\Disk.3DS");
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(tree->m_Name, "Disk");
  EXPECT_EQ(tree->m_NumFaces, 1);
  delete tree;
}

// Deleting any object deletes the whole tree; the last face of a material
// destroys it and its frames.
TEST_F(C3dsObjectTest, DeletingAnyObjectDeletesTheTreeAndItsLastFacesMaterials) {
  S3dsModelDesc model;
  model.m_Materials.push_back({});
  model.m_Materials[0].m_Name = "Wood";
  model.m_Materials.push_back({});
  model.m_Materials[1].m_Name = "Kept";
  // Each of the three objects has one face in Wood, which gives the use count of 3 expected below.
  // Kept belongs to no face.
  for (const char* name : {"A", "B", "C"}) {
    model.m_Objects.push_back(Triangle(name));
    model.m_Objects.back().m_Groups.push_back({"Wood", {0}});
  }
  model.m_Nodes = {{}, {}};
  model.m_Nodes[0].m_Name = "A";
  model.m_Nodes[1].m_Id = 1;
  model.m_Nodes[1].m_Name = "C";
  model.m_Nodes[1].m_Parent = 0;
  // A frame beside the texture follows its material and goes with it.
  model.m_Materials[0].m_Texture = "wood.bmp";
  // The frame is found by its number in place of the texture's extension. It becomes a material of
  // its own, Wood.001, right behind Wood in the library.
  WriteFile("wood.001", "x");
  C3dsObj* tree = Read(model);
  CMatTex* wood = FindMaterial(g_MatLib, "Wood");
  ASSERT_EQ(wood->m_UseCount, 3);
  ASSERT_EQ(wood->m_NumFrames, 1);
  EXPECT_STREQ(wood->m_Next->m_Name, "Wood.001");
  // Delete the child: the whole tree goes.
  ASSERT_NE(tree->m_Child, nullptr);
  // C is the child here, while A is the top object and B its sibling. With all three gone Wood's
  // use count falls from 3 to 0, which removes Wood and its frame.
  delete tree->m_Child;
  // The fixture still points to the tree just deleted, so the pointer is cleared before anything
  // can use or delete it again.
  m_Tree = nullptr;
  ASSERT_NE(g_MatLib->m_FirstMaterial, nullptr);
  // No face ever used this material, so no deleted face could take it away.
  EXPECT_STREQ(g_MatLib->m_FirstMaterial->m_Name, "Kept");
  EXPECT_EQ(g_MatLib->m_FirstMaterial->m_Next, nullptr);
}

// C hangs below B and B below A. A alone uses M1 and M2; with its descendants M3 is added, while
// B's M2 is already marked and not counted twice: 3, not 4.
TEST_F(C3dsObjectTest, MarkUsedMaterialsCountsDistinctMaterialsOfTheObjectOrItsDescendants) {
  S3dsModelDesc model;
  for (const char* name : {"M1", "M2", "M3", "Idle"}) {
    model.m_Materials.push_back({});
    model.m_Materials.back().m_Name = name;
  }
  S3dsObjectDesc a = Triangle("A");
  a.m_Points.push_back({1, 1, 0});
  a.m_Mapping.push_back({1, 1});
  a.m_Faces.push_back({1, 3, 2, 7});
  a.m_Groups = {{"M1", {0}}, {"M2", {1}}};
  S3dsObjectDesc b = Triangle("B");
  b.m_Groups = {{"M2", {0}}};
  S3dsObjectDesc c = Triangle("C");
  c.m_Groups = {{"M3", {0}}};
  model.m_Objects = {a, b, c};
  model.m_Nodes = {{}, {}, {}};
  model.m_Nodes[0].m_Name = "A";
  model.m_Nodes[1] = {1, "B", 0};
  model.m_Nodes[2] = {2, "C", 1};
  C3dsObj* tree = Read(model);
  ASSERT_NE(tree->m_Child, nullptr);
  // The mark is set by hand on a material no face uses, to show that a clearing call also resets
  // marks outside the tree.
  FindMaterial(g_MatLib, "Idle")->m_Used = 1;
  // The second argument includes the descendants, the third clears the old marks first.
  EXPECT_EQ(MarkUsedMaterials(tree, 0, 1), 2);
  EXPECT_EQ(FindMaterial(g_MatLib, "Idle")->m_Used, 0);
  EXPECT_EQ(FindMaterial(g_MatLib, "M3")->m_Used, 0);
  EXPECT_EQ(MarkUsedMaterials(tree, 1, 1), 3);
  EXPECT_EQ(FindMaterial(g_MatLib, "M3")->m_Used, 1);
  // Without clearing, marked materials are not counted again.
  EXPECT_EQ(MarkUsedMaterials(tree, 1, 0), 0);
}

TEST_F(C3dsObjectTest, FaceCoordinatesAreRemappedIntoTheirPageOnce) {
  S3dsModelDesc model;
  model.m_Materials.push_back({});
  model.m_Materials[0].m_Name = "Wood";
  S3dsObjectDesc o = Triangle("T");
  // Face coordinates (0, 1), (1, 1), (0, 0) after the flip of v.
  o.m_Groups.push_back({"Wood", {0}});
  // This face is in no group and so has no material: the remapping has to pass over it.
  o.m_Faces.push_back({0, 1, 2, 7});
  model.m_Objects.push_back(o);
  struct SCase {
    int m_Clamp, m_XTiled;
    float m_U1;  // corner 1's u
    float m_V0;  // corner 0's v
  } const cases[] = {
      // page x 64 + (1 - 0) x 32 texels over 128, v: 32 + 1 x 16 over 64.
      {0, 0, (64 + 32) / 128.0f, (32 + 16) / 64.0f},
      // Clamped to the mapping (20 x 10) less half a texel.
      {1, 0, (64 + 19.5f) / 128.0f, (32 + 9.5f) / 64.0f},
      {1, 1, (64 + 32) / 128.0f, (32 + 9.5f) / 64.0f},
  };
  for (const SCase& c : cases) {
    // The model is read anew for each row, because a tree that has been remapped keeps its mark
    // and would ignore the next row's settings.
    C3dsObj* tree = Read(model);
    CMatTex* wood = FindMaterial(g_MatLib, "Wood");
    TPage page;
    page.m_Width = 128;
    page.m_Height = 64;
    wood->m_Page = &page;
    wood->m_PageX = 64;
    wood->m_PageY = 32;
    wood->m_BitmapWidth = 32;
    wood->m_BitmapHeight = 16;
    wood->m_MappingWidth = 20;
    wood->m_MappingHeight = 10;
    // Tiling along x lifts the clamp for u only. In the last row u reaches the full 32 texels, (64
    // + 32) / 128 = 0.75, while v still stops at 9.5.
    wood->m_XTiled = c.m_XTiled;
    RemapFaceTexCoords(tree, c.m_Clamp);
    // The second call must change nothing. Applied twice, the unclamped u of 0.75 would become (64
    // + 0.75 x 32) / 128 = 0.6875.
    RemapFaceTexCoords(tree, c.m_Clamp);
    EXPECT_EQ(tree->m_Remapped, 1);
    EXPECT_FLOAT_EQ(tree->m_Faces[0].m_TexCoords[2], c.m_U1);
    EXPECT_FLOAT_EQ(tree->m_Faces[0].m_TexCoords[1], c.m_V0);
    // The face without material stays.
    EXPECT_FLOAT_EQ(tree->m_Faces[1].m_TexCoords[2], 0.0f);
    // The page lives on the stack of this round of the loop, so the material must let go of it
    // before it disappears.
    wood->m_Page = nullptr;
  }
}

}  // namespace
