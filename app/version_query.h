// The version query: the reply of the version service and the choice of the
// entry that holds this program's installer links.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

struct VersionLinks {
  std::wstring url32;
  std::wstring url64_new;
  std::wstring url64_old;
};

// Collects the reply body of the version request.
struct VersionDataCallback {
  std::string* respons_data;
  void operator()(std::string chunk, uint64_t received, uint64_t total) const;
};

// Keeps the request's outcome; a failed exchange adds its text to the errors.
struct VersionDoneCallback {
  bool* ok;
  std::wstring* errors;
  void operator()(bool success, const std::wstring& error_text) const;
};

// One classic reader per text. A document the reader rejects, also one it
// throws on for nesting too deep, gives false.
bool ParseJsonText(const std::string& text, Json::Value& root);

// The text of a scalar value as the library writes it; false for an array or
// an object, which have none.
bool JsonValueText(const Json::Value& value, std::string& text);

// Walks the "model" entries of a parsed reply. True when an entry was taken
// (links filled); a "pc" entry whose extend text does not parse ends the walk
// with its failure text appended to errors.
bool SelectInstallerLinks(const Json::Value& root, VersionLinks& links, std::wstring& errors);

// Everything after a successful exchange: empty check, parse, selection.
// On false, errors holds the whole failure text of these steps.
bool ReadVersionReply(const std::string& respons_data, VersionLinks& links, std::wstring& errors);
