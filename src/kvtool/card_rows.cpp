// vCards as rows: each card's properties put into the lines of a card map, the map of the
// database replaced, the one --map gives, or the common lines the cards fill.
#include "kvtool/card_records.h"
#include "kvtool/import_formats.h"
#include "kvtool/text_forms.h"
#include "kvtool/vcard_reader.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

// The refusal is counted even when no callback is set, so the total stays right for a caller that
// only reads the number.
void refuse(ImportReport& report, std::int64_t line, const std::string& text) {
  ++report.refusals;
  if (report.refused) report.refused({line, text});
}

}  // namespace

bool rowsFromVcards(std::string_view text, const InputChoice& input, MadeRows& rows, ImportReport& report) {
  std::vector<ReadCard> cards;
  std::vector<VcardProblem> problems;
  if (!readVcards(text, !input.charsetGiven, cards, problems)) {
    for (const VcardProblem& p : problems) {
      // Past maxRefusals a problem is still counted but no longer passed on, which bounds the
      // messages without losing the total.
      if (report.refusals >= maxRefusals) {
        ++report.refusals;
        continue;
      }
      refuse(report, p.line, p.text);
    }
    return false;
  }
  CardMap map;
  std::string error;
  bool mapped = true;
  // Lines of an existing database come first: the default map for them is built, then input.map is
  // applied on top of it. Without such lines input.map alone makes the map, and with neither the
  // cards decide.
  if (!input.existingLines.empty()) {
    map = defaultCardMap(input.existingLines);
    mapped = applyCardMap(input.map, map, error);
  } else if (!input.map.empty()) {
    mapped = cardMapOfItems(input.map, map, error);
  } else {
    std::vector<Card> all;
    all.reserve(cards.size());
    for (const ReadCard& c : cards) all.push_back(c.card);
    map = cardMapForCards(all);
    if (report.changed) {
      std::string made;
      for (std::size_t l = 0; l < map.fields.size(); ++l) {
        made += (made.empty() ? "" : ", ") + noteLabel(map, l) + " (" + cardFieldKey(map.fields[l]) + ")";
      }
      ++report.changes;
      report.changed({0, messageText(_("the new database's lines: %s"), made.c_str())});
    }
  }
  if (!mapped) {
    refuse(report, 0, error);
    return false;
  }
  // header and labels grow together, one entry per map line: the name alone for the header, the
  // name with its field key for messages.
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    std::string name;
    appendGlyphs(name, map.lineNames[l]);
    rows.header.push_back(std::move(name));
    rows.labels.push_back(noteLabel(map, l) + " (" + cardFieldKey(map.fields[l]) + ")");
  }
  std::vector<std::string> lines;
  for (ReadCard& c : cards) {
    // A copy of the reader's list goes to recordOfCard, so one message per card can cover both
    // stages.
    std::vector<std::string> leftOut = c.leftOut;
    recordOfCard(map, c.card, lines, leftOut);
    // The order of the tests matters: the increment comes before the limit and the callback, so a
    // card past maxChangesTold is counted though not told.
    if (!leftOut.empty() && ++report.changes <= maxChangesTold && report.changed) {
      std::string names;
      for (const std::string& n : leftOut) names += (names.empty() ? "" : ", ") + n;
      report.changed({c.line, messageText(_("left out, no line takes them: %s"), names.c_str())});
    }
    rows.rows.push_back(lines);
    rows.lines.push_back(c.line);
  }
  return true;
}
