/*
 * Asks the version service for the installer links, then starts the download or shows the failure
 * screen. The callbacks gather the reply and its outcome in GetVersionAndURL's locals,
 * ReadVersionReply parses the text, and SelectInstallerLinks takes the first "pc" entry with all
 * three links. An entry's extend member is text that holds a JSON document of its own, hence the
 * second parse.
 */
#include "app/version_query.h"

#include "app/main_dlg.h"
#include "app/utf8_to_wide.h"
#include "service/service_client.h"

void VersionDataCallback::operator()(std::string chunk, uint64_t received, uint64_t total) const {
  (void)received;
  (void)total;
  // The body may come in several pieces; they are joined here and parsed only after the exchange.
  respons_data->append(chunk);
}

void VersionDoneCallback::operator()(bool success, const std::wstring& error_text) const {
  *ok = success;
  // Notes of a successful exchange do not belong in a failure text.
  if (!success) errors->append(L"HttpSendRequest fail with " + error_text);
}

bool ParseJsonText(const std::string& text, Json::Value& root) {
  Json::Reader reader;
  try {
    return reader.parse(text.data(), text.data() + text.size(), root);
  } catch (const Json::RuntimeError&) {
    // Nesting past the reader's limit is thrown instead of refused.
    return false;
  }
}

bool JsonValueText(const Json::Value& value, std::string& text) {
  // Refused first because asString throws for these; a number such as 7 becomes "7".
  if (value.isArray() || value.isObject()) return false;
  text = value.asString();
  return true;
}

namespace {

// A member's text; false when the holder is no object, the member is absent
// or has no text.
bool MemberText(const Json::Value& holder, const char* name, std::string& text) {
  if (!holder.isObject() || !holder.isMember(name)) return false;
  return JsonValueText(holder[name], text);
}

}  // namespace

bool SelectInstallerLinks(const Json::Value& root, VersionLinks& links, std::wstring& errors) {
  if (!root.isObject() || !root.isMember("model")) return false;
  const Json::Value& model = root["model"];
  if (!model.isArray()) return false;

  for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
    const Json::Value& entry = model[i];
    if (!entry.isObject()) continue;
    std::string platform;
    if (!MemberText(entry, "platform", platform) || platform != "pc") continue;

    std::string extend;
    // An extend without text is parsed as an empty document text; the entry is not skipped for it.
    if (!MemberText(entry, "extend", extend)) extend.clear();
    Json::Value document;
    // This ends the search even if a later entry would do, whereas an entry that merely lacks a
    // link is passed over below.
    if (!ParseJsonText(extend, document)) {
      errors += L"Failed to parse JSON " + Utf8ToWide(extend);
      return false;
    }

    std::string url32;
    std::string url64_new;
    std::string url64_old;
    // All three are fetched before links is touched, so the caller gets a full set or none.
    if (!MemberText(document, "downloadUrl32", url32) ||
        !MemberText(document, "downloadUrl64New", url64_new) ||
        !MemberText(document, "downloadUrl64Old", url64_old)) {
      continue;
    }
    links.url32 = Utf8ToWide(url32);
    links.url64_new = Utf8ToWide(url64_new);
    links.url64_old = Utf8ToWide(url64_old);
    return true;
  }
  return false;
}

bool ReadVersionReply(const std::string& respons_data, VersionLinks& links, std::wstring& errors) {
  if (respons_data.empty()) {
    errors += L"respons_data is empty";
    return false;
  }
  Json::Value root;
  if (!ParseJsonText(respons_data, root)) {
    errors += L"Failed to parse JSON " + Utf8ToWide(respons_data);
    return false;
  }
  if (SelectInstallerLinks(root, links, errors)) return true;
  // Also added after an extend that did not parse, so errors then holds both texts in a row.
  errors += L"can not found url for vorlund" + Utf8ToWide(respons_data);
  return false;
}

void CMainDlg::GetVersionAndURL() {
  // Entered first so that a failure shows this step's text and Retry repeats the query.
  SetState(STATE_GET_VERSION);

  std::string respons_data;
  // Stays false unless the done callback reports success.
  bool ok = false;
  std::wstring errors;
  // The callbacks point at these locals and ok is read right after, so the request must be
  // finished when this call returns.
  HttpRequest(0, VERSION_SERVICE_URL, std::string(), std::wstring(), VersionDataCallback{&respons_data},
              VersionDoneCallback{&ok, &errors});

  VersionLinks links;
  if (ok && ReadVersionReply(respons_data, links, errors)) {
    m_download_url32 = links.url32;
    m_download_url64_new = links.url64_new;
    m_download_url64_old = links.url64_old;
    // Comes after the members hold the new links, so the download does not start with those of an
    // earlier query.
    StartDownload();
    return;
  }

  // The details go to the log and the report; the dialog shows only its fixed failure text.
  LogLine(L"GetVersionAndURL " + errors);
  SendErrorReportW(L"GetVersionAndURL", errors);
  ShowFailure();
}
