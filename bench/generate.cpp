/*
 * Fills a database with invented people, drawn from fixed word lists by a generator seeded from
 * the shape. One stream of numbers serves two passes: the first draws all names, which are then
 * made unique and sorted, and the second draws the remaining lines record by record in sorted
 * order. A change to the length of a list or to the draws therefore alters the data that follows.
 * The lists are UTF-8, and texts pass through cp437 on their way to the store. generatedFile adds
 * the encoding to file bytes.
 */
#include "generate.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_writer.h"
#include "core/store.h"
#include "platform/codepage.h"

namespace {

// The count in the type must match the entries: with fewer, the remaining places would be empty
// texts that pick can still draw. The letters beyond ASCII in these lists are German umlauts and
// ß, which code page 437 has.
constexpr std::array<std::string_view, 120> surnames = {
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann",
    "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann", "Schwarz", "Zimmermann",
    "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Schmitz", "Krause", "Meier",
    "Lehmann", "Schmid", "Schulze", "Maier", "Köhler", "Herrmann", "König", "Walter", "Mayer", "Huber",
    "Kaiser", "Fuchs", "Peters", "Lang", "Scholz", "Möller", "Weiß", "Jung", "Hahn", "Schubert",
    "Vogel", "Friedrich", "Keller", "Günther", "Frank", "Berger", "Winkler", "Roth", "Beck", "Lorenz",
    "Baumann", "Franke", "Albrecht", "Schuster", "Simon", "Ludwig", "Böhm", "Winter", "Kraus", "Martin",
    "Schumacher", "Krämer", "Vogt", "Stein", "Jäger", "Otto", "Sommer", "Groß", "Seidel", "Heinrich",
    "Brandt", "Haas", "Schreiber", "Graf", "Schulte", "Dietrich", "Ziegler", "Kuhn", "Kühn", "Pohl",
    "Engel", "Horn", "Busch", "Bergmann", "Thomas", "Voigt", "Sauer", "Arnold", "Wolff", "Pfeiffer",
    "Wölfel", "Lübke", "Oßwald", "Dörr", "Blümel", "Nüßlein", "Görtz", "Häusler", "Rößler", "Brückner",
    "Ackermann", "Ebert", "Hesse", "Kurz", "Lindner", "Münch", "Nagel", "Ott", "Rieger", "Thiele",
};

// With 120 surnames and 120 first names there are 14'400 pairs, so larger databases are bound to
// repeat names; generateDatabase numbers the repeats.
constexpr std::array<std::string_view, 120> firstNames = {
    "Anna", "Hans", "Jürgen", "Ursula", "Karl", "Monika", "Peter", "Renate", "Klaus", "Helga",
    "Wolfgang", "Ingrid", "Michael", "Gisela", "Thomas", "Brigitte", "Andreas", "Sabine", "Stefan", "Petra",
    "Jörg", "Birgit", "Frank", "Andrea", "Uwe", "Claudia", "Bernd", "Susanne", "Günter", "Gabriele",
    "Dieter", "Karin", "Manfred", "Elke", "Horst", "Heike", "Werner", "Christa", "Gerhard", "Martina",
    "Heinz", "Angelika", "Helmut", "Barbara", "Rainer", "Erika", "Ralf", "Doris", "Björn", "Jutta",
    "Lukas", "Lea", "Jonas", "Marie", "Leon", "Sophie", "Finn", "Emilia", "Paul", "Hannah",
    "Felix", "Mia", "Maximilian", "Lena", "Elias", "Laura", "Noah", "Johanna", "Ben", "Clara",
    "Sören", "Käthe", "Jürgen-Otto", "Hans-Jörg", "Lüder", "Gesine", "Bärbel", "Dörte", "Jens", "Tanja",
    "Markus", "Nicole", "Sven", "Anja", "Dirk", "Silke", "Holger", "Katrin", "Olaf", "Kerstin",
    "Matthias", "Stefanie", "Tobias", "Julia", "Florian", "Katharina", "Sebastian", "Christina", "Daniel", "Anke",
    "Alexander", "Simone", "Christian", "Melanie", "Martin", "Nadine", "Jan", "Sandra", "Tim", "Miriam",
    "Marcel", "Vanessa", "Kai", "Ute", "Gregor", "Irmgard", "Ludger", "Hiltrud", "Ansgar", "Wiebke",
};

// Without house numbers, which recordLines appends.
constexpr std::array<std::string_view, 60> streets = {
    "Hauptstraße", "Schulstraße", "Gartenstraße", "Bahnhofstraße", "Dorfstraße", "Bergstraße",
    "Birkenweg", "Lindenstraße", "Kirchstraße", "Waldstraße", "Ringstraße", "Schillerstraße",
    "Goethestraße", "Mühlenweg", "Wiesenweg", "Am Sportplatz", "Feldstraße", "Jahnstraße",
    "Rosenstraße", "Buchenweg", "Eichendorffstraße", "Friedhofstraße", "Mozartstraße", "Am Bach",
    "Blumenstraße", "Beethovenstraße", "Tulpenweg", "Industriestraße", "Mittelstraße", "Lessingstraße",
    "Königsallee", "Lüneburger Straße", "Mönckebergstraße", "Grüner Weg", "Fährstraße", "Brückenstraße",
    "Marktplatz", "Kölner Straße", "Münchener Straße", "Nürnberger Straße", "Am Hügel", "Talstraße",
    "Poststraße", "Uhlandstraße", "Kastanienallee", "Ahornweg", "Fliederweg", "Erlenweg",
    "Heinrich-Heine-Straße", "Schloßstraße", "Parkstraße", "Kurfürstendamm", "Bismarckstraße",
    "Friedrichstraße", "Hölderlinweg", "Am Rathaus", "Sonnenhang", "Töpferstraße", "Gänsemarkt",
    "Wilhelm-Röntgen-Straße",
};

// Postcode and town form one text, because they share one line of the record.
constexpr std::array<std::string_view, 60> towns = {
    "10115 Berlin", "20095 Hamburg", "80331 München", "50667 Köln", "60311 Frankfurt am Main",
    "70173 Stuttgart", "40213 Düsseldorf", "44135 Dortmund", "45127 Essen", "04109 Leipzig",
    "28195 Bremen", "01067 Dresden", "30159 Hannover", "90402 Nürnberg", "47051 Duisburg",
    "44787 Bochum", "42103 Wuppertal", "33602 Bielefeld", "53111 Bonn", "48143 Münster",
    "76133 Karlsruhe", "68159 Mannheim", "86150 Augsburg", "65183 Wiesbaden", "41061 Mönchengladbach",
    "45879 Gelsenkirchen", "38100 Braunschweig", "24103 Kiel", "09111 Chemnitz", "06108 Halle (Saale)",
    "39104 Magdeburg", "79098 Freiburg im Breisgau", "47798 Krefeld", "23552 Lübeck", "46045 Oberhausen",
    "99084 Erfurt", "55116 Mainz", "18055 Rostock", "34117 Kassel", "58095 Hagen",
    "66111 Saarbrücken", "59065 Hamm", "45468 Mülheim an der Ruhr", "14467 Potsdam", "67059 Ludwigshafen",
    "26122 Oldenburg", "51373 Leverkusen", "49074 Osnabrück", "42651 Solingen", "69117 Heidelberg",
    "97070 Würzburg", "93047 Regensburg", "85049 Ingolstadt", "89073 Ulm", "37073 Göttingen",
    "73728 Esslingen", "88045 Friedrichshafen", "83022 Rosenheim", "95444 Bayreuth", "35037 Marburg",
};

// Drawn for records of 8 lines only, as are the remarks below.
constexpr std::array<std::string_view, 30> jobs = {
    "Bäcker", "Lehrerin", "Ingenieur", "Ärztin", "Schreiner", "Kauffrau", "Elektriker", "Apothekerin",
    "Fleischer", "Buchhändlerin", "Maurer", "Friseurin", "Landwirt", "Köchin", "Schlosser",
    "Steuerberaterin", "Gärtner", "Architektin", "Mechaniker", "Bürokauffrau", "Zahnarzt", "Journalistin",
    "Tischler", "Hebamme", "Polizist", "Übersetzerin", "Dachdecker", "Programmiererin", "Müller",
    "Rechtsanwältin",
};

constexpr std::array<std::string_view, 12> remarks = {
    "Kunde seit 1998", "Weihnachtskarte schicken", "nur vormittags erreichbar", "Rechnung offen",
    "Stammkunde", "bevorzugt Rückruf", "Adresse geprüft", "Vereinsmitglied", "Lieferung über Nachbarn",
    "Geburtstagsgruß", "Katalog erwünscht", "früher in Köln",
};

// The same numbers on every machine and every run (std:: distributions are not).
struct Numbers {
  // The whole state is this one number, and any seed will do, 0 included. Passing the struct by
  // reference matters: a copy would repeat the same draws.
  std::uint64_t state;
  std::uint64_t next() {
    // The added constant is odd, so the state runs through all 2^64 values before it repeats. The
    // shifts and multiplications below then spread each change over the whole result (SplitMix64).
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, so n must not be 0. The modulo favours small results very slightly, which
  // does not matter for lists this short.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <typename List>
  std::string_view pick(const List& list) {
    // The view points into the list; the lists here are constants, so it stays valid for the whole
    // run.
    return list[below(list.size())];
  }
};

// Changes the bytes A to Z alone, whatever the locale; code page 437 letters from 128 up pass
// through as they are.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Builds the texts of one record in the order of lineNames in generateDatabase. name arrives
// already in code page 437, while first and last are still UTF-8 and are used for the mail address
// alone. Any count other than 8 yields 3 texts, so the caller checks lines beforehand.
std::vector<std::string> recordLines(Numbers& n, std::string name, std::string_view first, std::string_view last,
                                     int lines) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(lines));
  texts.push_back(std::move(name));
  // House numbers run from 1 to 180.
  texts.push_back(cp437(std::string(n.pick(streets)) + " " + std::to_string(1 + n.below(180))));
  texts.push_back(cp437(n.pick(towns)));
  if (lines == 8) {
    // The area code is a 0 followed by 20 to 999, the number itself runs from 100000 to 9999999.
    texts.push_back("0" + std::to_string(20 + n.below(980)) + " " + std::to_string(100000 + n.below(9900000)));
    char birthday[16];
    // Days stop at 28, so each date exists in whichever month is drawn; years run from 1930 to
    // 2009. The text takes 10 characters and its end mark, which fits the 16 bytes.
    std::snprintf(birthday, sizeof birthday, "%02zu.%02zu.%zu", 1 + n.below(28), 1 + n.below(12),
                  1930 + n.below(80));
    texts.emplace_back(birthday);
    texts.push_back(cp437(n.pick(jobs)));
    // E-mail addresses cannot carry umlauts: the ASCII form of the names.
    std::string mail = asciiLower(cp437(first)) + "." + asciiLower(cp437(last)) + "@example.de";
    for (char& c : mail) {
      if (static_cast<unsigned char>(c) >= 128) c = 'e';
    }
    // A bound for longer lists: the longest pair at present, 11 and 10 letters, makes 33
    // characters with the dot and the domain.
    texts.push_back(mail.substr(0, 50));
    texts.push_back(cp437(n.pick(remarks)));
  }
  return texts;
}

}  // namespace

void generateDatabase(Database& db, const GeneratedShape& shape) {
  // recordLines knows these two layouts, and lineNames has no more than 8 entries.
  if (shape.lines != 3 && shape.lines != 8) throw std::invalid_argument("3 or 8 lines");
  const std::int64_t perRecord = bytesPerLine * shape.lines;
  // The last two arguments are the highest indexes, not counts: 10'000 records of 3 lines pass 2
  // and 9'999. The memory figure allows for two records more than the shape has.
  if (allocateStore(db, perRecord * (shape.records + 2), shape.lines - 1, shape.records - 1) != ErrorCode::none) {
    throw std::runtime_error("store does not fit");
  }
  static constexpr std::array<std::string_view, 8> lineNames = {
      "Name", "Straße", "PLZ und Ort", "Telefon", "Geburtstag", "Beruf", "E-Mail", "Bemerkung"};
  // A shape of 3 lines takes the first three names, which match the first three texts of
  // recordLines.
  for (int l = 0; l < shape.lines; ++l) db.lineNames[static_cast<std::size_t>(l)] = cp437(lineNames[static_cast<std::size_t>(l)]);

  // 10'000 records of 3 lines give the seed 310'003. The password is left out, so the protected
  // and the clear database of one size hold the same records.
  Numbers n{static_cast<std::uint64_t>(shape.records) * 31 + static_cast<std::uint64_t>(shape.lines)};
  // Record names "Surname, First name"; a name that comes again gets a number, as a user would.
  struct Pending {
    // name is in code page 437 and owned; first and last are views into the constant lists, so
    // they survive the sort and the later move of name.
    std::string name;
    std::string_view first;
    std::string_view last;
  };
  std::vector<Pending> pending(static_cast<std::size_t>(shape.records));
  std::unordered_map<std::string, int> seen;
  // Room for every possible pair from the start, so the table need not grow while names are
  // counted.
  seen.reserve(surnames.size() * firstNames.size());
  for (Pending& p : pending) {
    p.last = n.pick(surnames);
    p.first = n.pick(firstNames);
    std::string name = cp437(std::string(p.last) + ", " + std::string(p.first));
    // Counts the plain name, before a number is added: the first Müller, Anna stays as it is, the
    // next becomes Müller, Anna 2, then Müller, Anna 3. Plain names contain no digits, so a
    // numbered one cannot meet another.
    int times = ++seen[name];
    if (times > 1) {
      name += ' ';
      name += std::to_string(times);
    }
    p.name = std::move(name);
  }
  // Sorted after the numbering and in code page form, since the finished names are what the order
  // applies to. The other lines are drawn afterwards, so the sorted place of a record decides
  // which draws it gets.
  std::sort(pending.begin(), pending.end(),
            [](const Pending& a, const Pending& b) { return nameOrderLess(a.name, b.name); });
  for (std::size_t r = 0; r < pending.size(); ++r) {
    Pending& p = pending[r];
    // The place in the sorted list becomes the record number, so the store is filled in name order
    // from 0 to the last record.
    setRecord(db, static_cast<std::int64_t>(r), recordLines(n, std::move(p.name), p.first, p.last, shape.lines));
  }
  db.password = shape.password ? generatedPassword : "";
  // Comes after all the changes, so the finished database counts as having nothing to save.
  db.dirty = false;
}

// The database lives for this call alone; nothing is cached, so each call generates the shape
// anew.
std::string generatedFile(const GeneratedShape& shape) {
  Database db;
  generateDatabase(db, shape);
  std::string bytes;
  if (encodeDatabase(db, bytes) != ErrorCode::none) throw std::runtime_error("generated database not storable");
  return bytes;
}

// 8 lines with a password and 10'000 records give 8Lpw/10000; 3 lines in the clear with 100'000
// give 3L/100000.
std::string shapeLabel(const GeneratedShape& shape) {
  return std::to_string(shape.lines) + "L" + (shape.password ? "pw" : "") + "/" + std::to_string(shape.records);
}
