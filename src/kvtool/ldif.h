#pragma once
#include "kvtool/layer.h"

// Address cards as LDIF (RFC 2849) entries of the inetOrgPerson class, for ldapadd and the
// address books that import LDIF.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "kvtool/card_records.h"

// The DN entries stand under when none is given: ou= and the database's name (UTF-8).
std::string ldifDefaultBase(std::string_view title);

// The first line of a file.
void appendLdifVersion(std::string& out);

// One entry, LF line ends, lines folded after 76 characters, a value that is not plain ASCII in
// base64. Its DN is cn=FN under base; an FN another entry has already (in usedNames) is told
// apart by the record's number as uid. Values without an attribute of inetOrgPerson (a NOTE,
// a line without a field, the honorifics, a birthday) go into description.
void appendLdifEntry(const Card& card, std::string_view base, std::int64_t record, std::set<std::string>& usedNames,
                     std::string& out);
