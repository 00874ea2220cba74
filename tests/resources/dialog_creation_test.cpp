// The dialog manager builds the main dialog from template 129 as it stands:
// every control with its window class, text and visibility.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/resources/resource_file.h"

namespace {

// Answering FALSE leaves every message to the dialog manager's default handling, so the window
// shows what the template alone produces.
INT_PTR CALLBACK NoHandler(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}

TEST(DialogCreation, ControlsHaveTheirClassesTextsAndVisibility) {
  // The template names the progress bar by its window class, and that class has to be registered
  // before the dialog is created. If one control cannot be created, CreateDialogIndirectParamW
  // fails as a whole and returns null.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  ResourceFile file;
  ASSERT_NE(file.Module(), nullptr);
  std::vector<BYTE> bytes =
      file.Bytes(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAINDLG), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_FALSE(bytes.empty());
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), nullptr, NoHandler, 0);
  ASSERT_NE(dialog, nullptr) << GetLastError();
  EXPECT_EQ(TextOf(dialog), L"Vorlund\u4E0B\u8F7D\u5668");
  // The template's style lacks WS_VISIBLE and the test does not call ShowWindow, so the dialog
  // stays hidden.
  EXPECT_FALSE(IsWindowVisible(dialog));

  const struct {
    int id;
    const wchar_t* class_name;
    const wchar_t* text;
    bool visible;
  } cases[] = {
      {IDC_STATUS, L"Static", L"Title", true},
      {IDC_PROGRESS, L"msctls_progress32", L"", true},
      {IDC_CHECK_OPEN_FOLDER, L"Button",
       L"\u4E0B\u8F7D\u6210\u529F\u540E\u6253\u5F00\u5B89\u88C5\u5305\u6587\u4EF6\u5939", true},
      {IDC_PERCENT, L"Static", L"Static", true},
      {IDC_BUTTON_RETRY, L"Button", L"\u91CD\u8BD5", true},
      {IDC_BUTTON_COPY, L"Button", L"\u590D\u5236\u94FE\u63A5", true},
      {IDC_EDIT_LINK, L"Edit", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << c.id);
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    // Window class names are not case-sensitive, so the comparison ignores case.
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.class_name), 0);
    EXPECT_EQ(TextOf(control), c.text);
    // IsWindowVisible would report false for every control here, because it also takes the hidden
    // parent into account. The style bit gives the control's own setting.
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
  }
  DestroyWindow(dialog);
}

}  // namespace
