// The cards in address books and spreadsheets: what vCard, LDIF and TSV readers make of the
// exports, what phones, mail programs and spreadsheets write and import makes of it, and every
// format's round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/name_order.h"
#include "files.h"
#include "kvtool/separated.h"
#include "kvtool_run.h"
#include "platform/codepage.h"
#include "shell_commands.h"
#include "test_database.h"

namespace {

// A python3 that has the module: Debian's own first, as the one on PATH may be another.
std::string pythonWith(const char* module) {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

std::string fixture(const char* name) { return std::string(KVTOOL_FILES) + "/" + name; }

// The sample's rows, UTF-8, in the name order of the database.
std::vector<std::vector<std::string>> sampleRows() {
  const std::string csv = readFile(KARVENTO_SAMPLE_CSV);
  RowReader reader = rowReader(csv, Separated::csv);
  Row row;
  std::vector<std::vector<std::string>> rows;
  readRow(reader, row);
  while (readRow(reader, row)) rows.emplace_back(row.fields.begin(), row.fields.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return nameOrderLess(cp437(a[0]), cp437(b[0])); });
  return rows;
}

std::string cut(const std::string& s, std::size_t from, std::size_t to) { return s.substr(from, to - from); }

// A sample record as the map from its line names makes a card of it: the name "Family, Given",
// the place "postcode locality".
struct SampleCard {
  std::string family, given, street, code, locality, tel;
};

std::vector<SampleCard> sampleCards() {
  std::vector<SampleCard> cards;
  for (const auto& row : sampleRows()) {
    const std::size_t comma = row[0].find(", ");
    const std::size_t blank = row[2].find(' ');
    cards.push_back({row[0].substr(0, comma), row[0].substr(comma + 2), row[1], row[2].substr(0, blank),
                     row[2].substr(blank + 1), row[3]});
  }
  return cards;
}

// Every card of the sample as vobject reads it: FN "Given Family", N of the name's two parts,
// ADR with the postcode split off the place, as the map from the line names says.
TEST(AddressBook, EveryCardOfTheSampleParsesWithVobject) {
  const std::string python = pythonWith("vobject");
  if (python.empty()) GTEST_SKIP() << "python3-vobject not installed";
  KvtoolDir d;
  std::filesystem::copy_file(KARVENTO_SAMPLE, d.dir / "ADRESSEN.kvt");
  ASSERT_EQ(d.shell("kvtool export ADRESSEN --format vcard -o adr.vcf").status, 0);
  d.write("read.py",
          "import sys, vobject\n"
          "for c in vobject.readComponents(open('adr.vcf', encoding='utf-8', newline='').read()):\n"
          "    tel = c.tel.value if hasattr(c, 'tel') else ''\n"
          "    print('|'.join([c.version.value, c.fn.value, c.n.value.family, c.n.value.given, c.adr.value.street,\n"
          "                    c.adr.value.code, c.adr.value.city, tel]))\n");
  KvtoolRun r = d.shell(python + " read.py");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const SampleCard& c : sampleCards()) {
    expected += "4.0|" + c.given + " " + c.family + "|" + c.family + "|" + c.given + "|" + c.street + "|" + c.code +
                "|" + c.locality + "|" + c.tel + "\n";
  }
  EXPECT_EQ(r.out, expected);
}

TEST(AddressBook, TheSampleAsLdifParsesWithPythonsLdif) {
  const std::string python = pythonWith("ldif");
  if (python.empty()) GTEST_SKIP() << "python3-ldap not installed";
  KvtoolDir d;
  std::filesystem::copy_file(KARVENTO_SAMPLE, d.dir / "ADRESSEN.kvt");
  ASSERT_EQ(d.shell("kvtool export ADRESSEN --format ldif --base dc=example,dc=org -o adr.ldif").status, 0);
  d.write("read.py",
          "import ldif\n"
          "r = ldif.LDIFRecordList(open('adr.ldif', 'rb'))\n"
          "r.parse()\n"
          "for dn, e in r.all_records:\n"
          "    v = lambda k: e[k][0].decode() if k in e else ''\n"
          "    print('|'.join([dn, ','.join(x.decode() for x in e['objectClass']), v('cn'), v('sn'), v('givenName'),\n"
          "                    v('street'), v('postalCode'), v('l'), v('telephoneNumber')]))\n");
  KvtoolRun r = d.shell(python + " read.py");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const SampleCard& c : sampleCards()) {
    const std::string cn = c.given + " " + c.family;
    expected += "cn=" + cn + ",dc=example,dc=org|top,person,organizationalPerson,inetOrgPerson|" + cn + "|" +
                c.family + "|" + c.given + "|" + c.street + "|" + c.code + "|" + c.locality + "|" + c.tel + "\n";
  }
  EXPECT_EQ(r.out, expected);
}

// What the export of a card looks like in LDIF where a value needs care: base64 for what is not
// ASCII, a DN escaped, two entries of one name told apart.
TEST(AddressBook, LdifEntriesOfTheSameNameAndOddValues) {
  KvtoolDir d;
  d.writeDatabase("A.kvt", makeDatabase({"Name", "Kundennr"},
                                        {{"Meier, Hans", " 1"}, {"Meier,Hans", "2"}, {"Plus+Minus", ""}, {"Zoe, \x8E", ""}}));
  KvtoolRun r = d.shell("kvtool export A --format ldif");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string classes =
      "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\nobjectClass: inetOrgPerson\n";
  EXPECT_EQ(r.out, "version: 1\n\n"
                   "dn: cn=Hans Meier,ou=A\n" + classes + "cn: Hans Meier\nsn: Meier\ngivenName: Hans\n"
                   "description: Kundennr:  1\n\n"
                   "dn: cn=Hans Meier+uid=2,ou=A\n" + classes + "cn: Hans Meier\nsn: Meier\nuid: 2\ngivenName: Hans\n"
                   "description: Kundennr: 2\n\n"
                   "dn: cn=Plus\\+Minus,ou=A\n" + classes + "cn: Plus+Minus\nsn: Plus+Minus\n\n"
                   "dn:: Y249w4QgWm9lLG91PUE=\n" + classes + "cn:: w4QgWm9l\nsn: Zoe\ngivenName:: w4Q=\n");
  EXPECT_EQ(r.err, "kvtool: A: note: each into a NOTE that begins with its name: Kundennr (--show-map, --map)\n");
}

// What a phone (vCard 2.1: quoted-printable, CHARSET, a photo) and a mail program (3.0: folded
// lines, groups, TYPE lists) export, into a new database and into one that exists.
TEST(AddressBook, CardsAsPhonesAndMailProgramsExportThem) {
  KvtoolDir d;
  KvtoolRun phone = d.shell("kvtool import TELEFON " + fixture("phone-2.1.vcf"));
  ASSERT_EQ(phone.status, 0) << phone.err;
  EXPECT_EQ(d.shell("kvtool export TELEFON").out,
            "Name,Stra\xC3\x9F" "e,Ort,Land,Telefon,Handy,E-Mail,Bemerkung\r\n"
            "\"M\xC3\xBCller, J\xC3\xBCrgen\",Domstra\xC3\x9F" "e 3,50667 K\xC3\xB6ln,Deutschland,0221 555987,"
            "+49 171 5550123,juergen@example.org,\"Kollege aus dem Verein, ruft meistens abends an\"\r\n"
            "\"Sch\xC3\xB6n, Anna\",,,,0151 5559876,0160 5551234,,\r\n");
  EXPECT_NE(phone.err.find("phone-2.1.vcf:1: note: left out, no line takes them: PHOTO, TEL (work)\n"), std::string::npos)
      << phone.err;
  // The lines of a database that exists take the cards; what no line takes is told by card.
  d.write("kunden.csv", "Name,Firma,Stra\xC3\x9F" "e,PLZ,Ort,Telefon,Handy,E-Mail\n");
  ASSERT_EQ(d.shell("kvtool import KUNDEN kunden.csv").status, 0);
  EXPECT_EQ(d.shell("kvtool import KUNDEN " + fixture("mail-3.0.vcf")).status, 1);
  KvtoolRun mail = d.shell("kvtool import --force KUNDEN " + fixture("mail-3.0.vcf"));
  ASSERT_EQ(mail.status, 0) << mail.err;
  EXPECT_EQ(d.shell("kvtool export KUNDEN").out,
            "Name,Firma,Stra\xC3\x9F" "e,PLZ,Ort,Telefon,Handy,E-Mail\r\n"
            "\"Weber, Claudia\",\"Weber & Partner, Buchhaltung\",\"Hauptstra\xC3\x9F" "e 12, Hinterhaus\",53111,Bonn,"
            "0228 555 4711,0171 555 0815,c.weber@example.com\r\n"
            "\"Zander, Ute\",,,,,030 555 1,,ute@example.org\r\n");
  for (const char* note : {":1: note: left out, no line takes them: N (prefix), ADR (region), ADR (country), TEL (fax), "
                           "URL, NOTE\n",
                           ":18: note: left out, no line takes them: EMAIL\n"}) {
    EXPECT_NE(mail.err.find(fixture("mail-3.0.vcf") + note), std::string::npos) << mail.err;
  }
  // vCard 4.0, with the lines of a new database named by --map.
  KvtoolRun four = d.shell("kvtool import KONTAKTE " + fixture("contacts-4.0.vcf") +
                           " --map Name=name,Telefon=tel,Mobil=tel.cell,Geburtstag=bday");
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(d.shell("kvtool export KONTAKTE").out,
            "Name,Telefon,Mobil,Geburtstag\r\n\"F\xC3\xA4hrmann, Ole\",+49-40-555-1234,+49-170-555-9876,19700315\r\n");
  // Not a vCard file: each line told.
  KvtoolRun wrong = d.shell("kvtool import FALSCH kunden.csv --format vcard");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "kunden.csv:1: outside a card (BEGIN:VCARD ... END:VCARD): not a vCard file\n"
            "kvtool: FALSCH: nothing written, 1 row refused\n");
}

// A German spreadsheet's CSV as LibreOffice saves it: Windows-1252, ";", quotes where a text
// needs them, empty columns at the right edge. In and out in its own encoding.
TEST(AddressBook, AWindows1252SpreadsheetInAndOut) {
  KvtoolDir d;
  const std::string sheet = fixture("libreoffice-1252.csv");
  KvtoolRun refused = d.shell("kvtool import LISTE " + sheet + " -s ';'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not UTF-8; from a spreadsheet, --encoding windows-1252 reads it"), std::string::npos)
      << refused.err;
  KvtoolRun in = d.shell("kvtool import LISTE " + sheet + " -s ';' --encoding windows-1252");
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.err, sheet + ":2: note: column 5: \"\xE2\x82\xAC\" stored as \"EUR\"; column 6: \"\xE2\x80\x93\" stored as \"-\"\n" +
                        sheet + ":4: note: column 5: \"\xE2\x82\xAC\" stored as \"EUR\"\n" + sheet +
                        ":1: note: columns 7 to 8 are empty in the header and every row: left out\n");
  EXPECT_EQ(d.shell("kvtool export LISTE").out,
            "Name,Stra\xC3\x9F" "e,PLZ,Ort,Betrag,Bemerkung\r\n"
            "\"M\xC3\xBCller, J\xC3\xBCrgen\",Domstra\xC3\x9F" "e 3,50667,K\xC3\xB6ln,\"12,50 EUR\",Treffen - Verein; sp\xC3\xA4ter\r\n"
            "\"Sch\xC3\xB6n, Anna\",Hauptstra\xC3\x9F" "e 12,53111,Bonn,,\r\n"
            "\"Wei\xC3\x9F, Kl\xC3\xA4re\",Gr\xC3\xBCner Weg 7,20095,Hamburg,\"3,00 EUR\",\"sagt \"\"hallo\"\"\"\r\n");
  // Out again as the spreadsheet reads it, and back.
  ASSERT_EQ(d.shell("kvtool export LISTE -s ';' --encoding windows-1252 -o aus.csv").status, 0);
  EXPECT_EQ(d.read("aus.csv"),
            "Name;Stra\xDF" "e;PLZ;Ort;Betrag;Bemerkung\r\n"
            "M\xFCller, J\xFCrgen;Domstra\xDF" "e 3;50667;K\xF6ln;12,50 EUR;\"Treffen - Verein; sp\xE4ter\"\r\n"
            "Sch\xF6n, Anna;Hauptstra\xDF" "e 12;53111;Bonn;;\r\n"
            "Wei\xDF, Kl\xE4re;Gr\xFCner Weg 7;20095;Hamburg;3,00 EUR;\"sagt \"\"hallo\"\"\"\r\n");
  ASSERT_EQ(d.shell("kvtool import WIEDER aus.csv -s ';' -e windows-1252").status, 0);
  EXPECT_EQ(d.read("WIEDER.kvt"), d.read("LISTE.kvt"));
  // UTF-8 with a byte-order mark for Excel, and UTF-16 as its "Unicode text": both read back
  // by their marks alone.
  ASSERT_EQ(d.shell("kvtool export LISTE -s ';' --bom -o bom.csv").status, 0);
  EXPECT_EQ(cut(d.read("bom.csv"), 0, 8), "\xEF\xBB\xBFName;");
  ASSERT_EQ(d.shell("kvtool export LISTE -f tsv -e utf-16 -o unicode.txt").status, 0);
  EXPECT_EQ(cut(d.read("unicode.txt"), 0, 6), std::string("\xFF\xFEN\0a\0", 6));
  for (const char* file : {"bom.csv -s ';'", "unicode.txt -f tsv"}) {
    ASSERT_EQ(d.shell("rm -f ZURUECK.kvt && kvtool import ZURUECK " + std::string(file)).status, 0) << file;
    EXPECT_EQ(d.read("ZURUECK.kvt"), d.read("LISTE.kvt")) << file;
  }
  // A glyph the charset lacks: the record named, nothing written.
  d.writeDatabase("RAHMEN.kvt", makeDatabase({"Name", "Zeichen"}, {{"A", "\xCD\xCD"}, {"B", "x"}}));
  KvtoolRun frame = d.shell("kvtool export RAHMEN --encoding iso-8859-15 -o rahmen.csv");
  EXPECT_EQ(frame.status, 1);
  EXPECT_EQ(frame.err,
            "kvtool: RAHMEN: record 1 (\"A\"): \"\xE2\x95\x90\" has no form in ISO-8859-15\n"
            "kvtool: RAHMEN: nothing written; --encoding utf-8 writes every character\n");
  EXPECT_FALSE(std::filesystem::exists(d.path("rahmen.csv")));
}

// TSV without quoting, as jq's @tsv and sqlite3's -tabs write it: a backslash escaped, a quote
// at a field's start a quote.
TEST(AddressBook, EscapedTsvFromJqAndSqlite) {
  KvtoolDir d;
  d.writeDatabase("PFADE.kvt", makeDatabase({"Name", "Pfad"}, {{"\"Zitat\" am Anfang", "C:\\DATEN\\"}, {"B", "\\n"}}));
  ASSERT_EQ(d.shell("kvtool export PFADE -f json -o p.json && kvtool export PFADE -f tab -o p.tab").status, 0);
  EXPECT_EQ(d.read("p.tab"), "Name\tPfad\n\"Zitat\" am Anfang\tC:\\\\DATEN\\\\\nB\t\\\\n\n");
  if (onPath("jq")) {
    KvtoolRun jq = d.shell("jq -r '.lines, (.records[] | [.Name, .Pfad]) | @tsv' p.json");
    ASSERT_EQ(jq.status, 0) << jq.err;
    EXPECT_EQ(jq.out, d.read("p.tab"));
    d.write("jq.tab", jq.out);
    ASSERT_EQ(d.shell("kvtool import JQ jq.tab --format tab").status, 0);
    EXPECT_EQ(d.read("JQ.kvt"), d.read("PFADE.kvt"));
  }
  if (onPath("sqlite3")) {
    KvtoolRun q = d.shell("sqlite3 -tabs -header t.db \"create table t(Name, Ort); insert into t values "
                          "('\\\"5\\\" disk', 'K\xC3\xB6ln');\" 'select * from t' > s.tab && kvtool import S s.tab -f tab");
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(d.shell("kvtool export S").out, "Name,Ort\r\n\"\"\"5\"\" disk\",K\xC3\xB6ln\r\n");
  }
}

// mutt's query_command: a first line, then address, name and more, a tab between them.
TEST(AddressBook, FindForMuttsQuery) {
  KvtoolDir d;
  d.writeDatabase("KUNDEN.kvt", makeDatabase({"Name", "Ort", "E-Mail", "Mail privat"},
                                             {{"Meier, Hans", "53111 Bonn", "hans@example.org", "h@example.net"},
                                              {"Meiser, Eva", "Ulm", "", ""},
                                              {"Weber, Ute", "Kiel", "ute@example.org", ""}}));
  KvtoolRun r = d.shell("kvtool find KUNDEN mei --ignore-case --format mutt --map 'Mail privat=email'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "KUNDEN: 2 addresses\nhans@example.org\tHans Meier\tBonn\nh@example.net\tHans Meier\tBonn\n");
  KvtoolRun none = d.shell("kvtool find KUNDEN Meiser -f mutt");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "KUNDEN: no address\n");
  d.writeDatabase("OHNE.kvt", makeDatabase({"Name", "Ort"}, {{"A", "b"}}));
  KvtoolRun noLine = d.shell("kvtool find OHNE A -f mutt");
  EXPECT_EQ(noLine.status, 2);
  EXPECT_EQ(noLine.err, "kvtool: OHNE: no line holds e-mail addresses (--map LINE=email names one)\n");
}

TEST(AddressBook, ShowMapSaysWhatGoesWhere) {
  KvtoolDir d;
  d.writeDatabase("A.kvt", makeDatabase({"Name", "PLZ Ort", "Kundennr"}, {}));
  KvtoolRun r = d.shell("kvtool export A -f vcard --show-map");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 Name                        name          FN and N: \"Family, Given\" split at the comma\n"
            "2 PLZ Ort                     adr.locality  ADR: locality, a postcode in front as the postal code\n"
            "3 Kundennr                    -             NOTE \"Kundennr: text\"\n"
            "--map 1=name,2=adr.locality,3=-\n");
  EXPECT_EQ(d.shell("kvtool export A -f vcard --map 'Kundennr=org,PLZ Ort=org'").status, 2);
  EXPECT_EQ(d.shell("kvtool export A -f csv --map 1=fn").status, 2);
}

// Each format kvtool writes and reads back, for the sample and for a database without records:
// the very same file.
TEST(AddressBook, EveryFormatRoundTripsTheSampleAndAnEmptyDatabase) {
  KvtoolDir d;
  std::filesystem::copy_file(KARVENTO_SAMPLE, d.dir / "ADRESSEN.kvt");
  d.writeDatabase("LEER.kvt", makeDatabase({"Name", "Stra\xE1" "e", "Ort", "Telefon", "Bemerkung"}, {}));
  const char* const formats[] = {"csv", "tsv", "tab", "json", "rec", "vcard"};
  for (const char* name : {"ADRESSEN", "LEER"}) {
    for (const char* f : formats) {
      const std::string format = f;
      SCOPED_TRACE(std::string(name) + " " + format);
      ASSERT_EQ(d.shell("kvtool export " + std::string(name) + " -f " + format + " -o out." + format).status, 0);
      // vCards hold no line names: an empty address book goes back into the database's lines.
      const bool intoLines = format == "vcard" && std::string(name) == "LEER";
      if (intoLines) std::filesystem::copy_file(d.dir / "LEER.kvt", d.dir / "COPY.kvt");
      KvtoolRun in = d.shell("kvtool import COPY out." + format + " -f " + format + (intoLines ? " --force" : ""));
      ASSERT_EQ(in.status, 0) << in.err;
      EXPECT_EQ(d.read("COPY.kvt"), d.read(std::string(name) + ".kvt"));
      std::filesystem::remove(d.dir / "COPY.kvt");
    }
  }
  // The empty database keeps its lines in JSON and rec.
  EXPECT_EQ(d.read("out.json"),
            "{\n  \"lines\": [\"Name\",\"Stra\xC3\x9F" "e\",\"Ort\",\"Telefon\",\"Bemerkung\"],\n  \"records\": []\n}\n");
  EXPECT_EQ(d.read("out.rec"), "%rec: LEER\n%allowed: Name Strasse Ort Telefon Bemerkung\n# Strasse: Stra\xC3\x9F" "e\n");
}

}  // namespace
