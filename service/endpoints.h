// Service endpoints; the hosts come from the build settings.
#pragma once

#ifndef VORLUND_SERVICE_HOST
// An override must be a quoted narrow literal, since VD_WIDEN puts the L prefix on it.
#define VORLUND_SERVICE_HOST "service.vorlund.example"
#endif
#ifndef VORLUND_WEB_HOST
#define VORLUND_WEB_HOST "www.vorlund.example"
#endif
#ifndef VORLUND_REFERRER_HOST
#define VORLUND_REFERRER_HOST "home.vorlund.example"
#endif

// Two steps are needed because ## stops its operand from being expanded: used directly, it would
// give LVORLUND_SERVICE_HOST instead of the widened host text.
#define VD_WIDEN_(text) L##text
#define VD_WIDEN(text) VD_WIDEN_(text)

constexpr wchar_t VERSION_SERVICE_URL[] = L"https://" VD_WIDEN(VORLUND_SERVICE_HOST) L"/version/getOfficialVersion";
constexpr wchar_t ERROR_REPORT_URL[] = L"https://" VD_WIDEN(VORLUND_SERVICE_HOST) L"/error/error_report";
constexpr wchar_t MANUAL_DOWNLOAD_URL[] = L"https://" VD_WIDEN(VORLUND_WEB_HOST) L"/download.html?_removeloader=true";
constexpr wchar_t HTTP_REFERRER[] = L"https://" VD_WIDEN(VORLUND_REFERRER_HOST) L"/";
