#pragma once
// The messages either command writes outside the screens, in the language of the user's
// locale: English message ids, their German forms in po/de.po. The screens never come through
// here; they are the program's own German texts, exact to the cell, under every locale.
#include <libintl.h>

// A message in the user's language. The name is gettext's own convention, which xgettext and
// translators know; a macro is no name of the global namespace, which is what the rule reserves.
#define _(id) gettext(id)  // NOLINT(bugprone-reserved-identifier)
// A message marked for the catalog where it is defined, translated with _() where it is used.
#define N_(id) (id)
// The form of a message for a count: ONE for 1, MANY for the rest in English; other languages
// have their own rules in their catalog.
#define P_(one, many, count) ngettext(one, many, static_cast<unsigned long>(count))

// Takes the language from the environment, as gettext chooses it (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), and finds the catalog: in KARVENTO_LOCALEDIR when set, else in the
// locale directory of the installed tree the running program belongs to. Only LC_MESSAGES is
// set; the character set and everything else of the locale stay as they were.
void startTranslations();
