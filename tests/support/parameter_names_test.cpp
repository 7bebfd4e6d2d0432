// Every parameterised test shows its case: a failure that names "a 48-byte object" and its
// bytes says nothing about which row of a table failed. A PrintTo beside the case's struct fixes it.
// What it prints must also survive ctest's reading of the test list.
#include <gtest/gtest.h>

#include <string>

TEST(ParameterisedTests, PrintTheirCase) {
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < all.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      if (test.value_param() == nullptr) continue;
      const std::string printed = test.value_param();
      EXPECT_EQ(printed.find("-byte object"), std::string::npos)
          << suite.name() << "." << test.name() << " prints its case as bytes";
      // ctest reads the test list as CMake does: a backslash at the end of a line swallows the
      // line break, and the next test is never registered.
      EXPECT_FALSE(!printed.empty() && printed.back() == '\\')
          << suite.name() << "." << test.name() << " prints a trailing backslash";
      EXPECT_EQ(printed.find('\n'), std::string::npos) << suite.name() << "." << test.name() << " prints a line break";
    }
  }
}
