#include "picker/tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picker/flatten.hpp"
#include "picker/test_support.hpp"

namespace quarn::picker {
namespace {

using testing::project;

// The forest as text: one line per node in reading order, "title#id" indented by two spaces
// per level of the node's own depth.
void outlineNode(const Node* n, std::string& out) {
  out += std::string(static_cast<size_t>(n->depth) * 2, ' ') + n->project->Title + "#" +
         std::to_string(n->project->ID) + "\n";
  for (const Node* child : n->children) outlineNode(child, out);
}

std::string outline(const std::vector<client::Project>& projects) {
  Forest forest = buildForest(projects);
  std::string out;
  for (const Node* root : forest.roots) outlineNode(root, out);
  return out;
}

struct ForestCase {
  const char* name;
  std::vector<client::Project> projects;
  std::string want;
};

class BuildForest : public ::testing::TestWithParam<ForestCase> {};

TEST_P(BuildForest, PlacesAndOrdersProjects) {
  EXPECT_EQ(outline(GetParam().projects), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildForest,
    ::testing::Values(
        ForestCase{"Empty", {}, ""},
        ForestCase{"ChildListedBeforeItsParent",
                   {project(3, "Leaf", 2), project(2, "Mid", 1), project(1, "Top")},
                   "Top#1\n  Mid#2\n    Leaf#3\n"},
        ForestCase{"ParentNotInTheListMakesARoot",
                   {project(1, "Orphan", 99), project(2, "Plain")},
                   "Orphan#1\nPlain#2\n"},
        ForestCase{"PositionDecidesBeforeTitle",
                   {project(1, "A", 0, 2), project(2, "B", 0, 1), project(3, "C", 0, 1.5)},
                   "B#2\nC#3\nA#1\n"},
        ForestCase{"EqualPositionsByTitleBytes",
                   {project(1, "beta", 0, 1), project(2, "Zeta", 0, 1), project(3, "alpha", 0, 1),
                    project(4, "\xC3\x89tat", 0, 1)},
                   "Zeta#2\nalpha#3\nbeta#1\n\xC3\x89tat#4\n"},
        ForestCase{"EqualPositionAndTitleKeepListOrder",
                   {project(2, "Same"), project(1, "Same")},
                   "Same#2\nSame#1\n"},
        ForestCase{
            "ChildrenSortedWithinTheirParent",
            {project(1, "P"), project(2, "z", 1, 0), project(3, "a", 1, 5), project(4, "m", 1, 0)},
            "P#1\n  m#4\n  z#2\n  a#3\n"},
        ForestCase{"CyclesAndTheirDescendantsLeftOut",
                   {project(1, "Self", 1), project(2, "Ping", 3), project(3, "Pong", 2),
                    project(4, "BelowCycle", 2), project(5, "Fine")},
                   "Fine#5\n"},
        // A repeated id must not turn a node into its own child (endless recursion).
        ForestCase{"RepeatedIDNamesTheFirstEntry",
                   {project(1, "First"), project(1, "Second", 1)},
                   "First#1\n  Second#1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::picker

namespace quarn::picker {
namespace {

// Given a parent chain 300,000 projects deep (a server may send one), building the tree and
// flattening it, with and without a filter, should finish with every level in place.
TEST(DeepTree, AChainHundredsOfThousandsDeepIsBuiltAndFlattened) {
  constexpr int64_t kDepth = 300000;
  std::vector<client::Project> projects;
  projects.reserve(kDepth);
  for (int64_t id = 1; id <= kDepth; ++id) {
    projects.push_back(testing::project(id, id == kDepth ? "needle" : "p", id - 1));
  }
  Forest forest = buildForest(projects);
  ASSERT_EQ(forest.roots.size(), 1u);
  auto all = flatten(forest.roots, "");
  ASSERT_EQ(all.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(all.back().depth, kDepth - 1);
  auto matched = flatten(forest.roots, "needle");
  ASSERT_EQ(matched.size(), static_cast<size_t>(kDepth));
  EXPECT_TRUE(matched.front().dimmed);
  EXPECT_FALSE(matched.back().dimmed);
  EXPECT_EQ(matched.back().project->Title, "needle");
}

}  // namespace
}  // namespace quarn::picker
