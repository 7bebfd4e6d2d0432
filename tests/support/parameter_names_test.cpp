// Every parameterised test shows its case: a failure that names "a 48-byte object" and its
// bytes says nothing about which row of a table failed. A PrintTo beside the case's struct fixes it.
#include <gtest/gtest.h>

#include <string>

TEST(ParameterisedTests, PrintTheirCase) {
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < all.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      if (test.value_param() == nullptr) continue;
      EXPECT_EQ(std::string(test.value_param()).find("-byte object"), std::string::npos)
          << suite.name() << "." << test.name() << " prints its case as bytes";
    }
  }
}
