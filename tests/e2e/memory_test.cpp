// A file larger than the memory the run may have: the real program under an address-space
// limit, as `ulimit -v` sets it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "database_steps.h"
#include "shell_commands.h"
#include "tmux_session.h"

namespace {

// The address space the process maps now, in bytes; 0 when it cannot be read.
long long mappedBytes(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

}  // namespace

TEST(EndToEndMemory, AFileLargerThanMemoryIsRefusedAndTheRecordsTypedStay) {
  TmuxSession s;
  s.writeFile("KUNDEN.kvt", customers);
  // 40 GB, sparse: nothing of it is on the disk.
  {
    std::ofstream big(s.dir / "RIESIG.kvt");
  }
  std::filesystem::resize_file(s.dir / "RIESIG.kvt", 40ULL << 30);
  s.start("KUNDEN");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  enterRecords(s, {{"Zander", "Ulm"}});
  const std::string pid = programPid(s);
  const long long mapped = mappedBytes(pid);
  ASSERT_GT(mapped, 0);
  const std::string limit = std::to_string(mapped + (256LL << 20));
  if (runCommand("prlimit --pid " + pid + " --as=" + limit + ":" + limit + " && echo set").find("set") ==
      std::string::npos) {
    GTEST_SKIP() << "no address-space limit can be set here";
  }

  s.type("6");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type("RIESIG");
  s.keys("Enter");
  const std::string message = "Fehlerursache: Zu wenig Speicher";
  ASSERT_TRUE(s.waitForRow(13, message)) << s.screen();
  EXPECT_EQ(s.row(13), blanks(24) + message);
  EXPECT_EQ(s.row(25), blanks(23) + "Neue Eingabe <1>  Wiederholen <2>");
  // Repeated, it is said again; ESC leads to the main screen with every record still there.
  s.type("2");
  ASSERT_TRUE(s.waitFor([&] { return s.row(13) == blanks(24) + message; })) << s.screen();
  s.escape();
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 3")) << s.screen();
  EXPECT_NE(s.screen().find("Geänderte Datenbank nicht gespeichert!"), std::string::npos) << s.screen();
  saveAs(s, "SICHER");
  EXPECT_TRUE(s.waitFor([&] { return std::filesystem::exists(s.dir / "SICHER.kvt"); }));
  EXPECT_NE(s.readFile("SICHER.kvt").find("Zander\r\nUlm\r\n"), std::string::npos);
}
