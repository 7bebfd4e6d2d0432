// The pictures of the documents, doc/pictures/*.svg, are the screens the program draws now on
// the sample: `make pictures` draws them anew, and these tests fail when a committed picture
// differs from the screen it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"
#include "program_fixture.h"
#include "screen_picture.h"

namespace {

// Writes the picture where KARVENTO_WRITE_PICTURES points, or holds the committed one to it.
void keepPicture(const TestProgram& t, const std::string& file, const std::string& title) {
  const std::string svg = screenSvg(t.app.console.screen, title);
  if (const char* dir = std::getenv("KARVENTO_WRITE_PICTURES"); dir != nullptr && *dir != '\0') {
    writeFile(std::filesystem::path(dir) / file, svg);
    return;
  }
  const std::filesystem::path committed = std::filesystem::path(KARVENTO_PICTURES_DIR) / file;
  EXPECT_EQ(readFile(committed), svg) << committed.string() << " is not the screen the program draws now: make pictures";
}

TEST(Pictures, TheMainScreenWithTheSample) {
  TestProgram t;
  std::filesystem::copy_file(KARVENTO_SAMPLE, t.file("ADRESSEN.kvt"));
  t.then([&] {
     ASSERT_NE(t.row(10).find("Anzahl der Datensätze: 50"), std::string::npos) << t.row(10);
     keepPicture(t, "main-screen.svg", "KARVENTO: the main menu with the sample ADRESSEN loaded");
   })
      .altX();
  t.run("ADRESSEN");
}

TEST(Pictures, ACardOfTheSample) {
  TestProgram t;
  std::filesystem::copy_file(KARVENTO_SAMPLE, t.file("ADRESSEN.kvt"));
  t.key('2').key('1').type("Bä").enter().then([&] {
    ASSERT_NE(t.row(8).find("Bäumer, Lütje"), std::string::npos) << t.row(8);
    keepPicture(t, "card.svg", "KARVENTO: a card of the sample, found by the beginning of its name");
  });
  t.esc().altX();
  t.run("ADRESSEN");
}

}  // namespace
