// The wildcards of the program's file searches, matched against a whole name
// without regard to case (as _stricmp folds). Two sets of rules:
// - WILDCARD_PLAIN, the Pak search's: '?' is exactly one character and '*' any
//   run of characters, none and '/' included.
// - WILDCARD_FIND_FIRST, the disk search's, as Windows' find-first reads a
//   pattern: as plain, and besides
//   '?' matches nothing at a '.' or at the end of the name ("a??" finds "a",
//   "ab" and "abc"; "?.txt" finds ".txt");
//   a '.' that ends the pattern or stands before '?' or '*' also matches the
//   end of the name ("*.*" finds every name, "name.*" finds "name");
//   a '*' that stands before a '.' never takes the name's last '.' ("*." finds
//   only the names without a dot).
#pragma once

enum EWildcardRules { WILDCARD_PLAIN, WILDCARD_FIND_FIRST };

bool MatchWildcard(const char* pattern, const char* name, EWildcardRules rules);
