// The application module: holds the instance whose resources the dialogs use.
#pragma once

#include <windows.h>

class CAppModule {
 public:
  HRESULT Init(void* object_map, HINSTANCE instance, const GUID* library_id = nullptr) {
    (void)object_map;
    (void)library_id;
    m_instance = instance;
    s_current = this;
    return S_OK;
  }
  void Term() {
    if (s_current == this) s_current = nullptr;
    m_instance = nullptr;
  }
  HINSTANCE GetModuleInstance() const { return m_instance; }
  HINSTANCE GetResourceInstance() const { return m_instance; }

  // The resource instance of the initialised module, else this executable's.
  static HINSTANCE ResourceInstance() {
    if (s_current != nullptr && s_current->m_instance != nullptr) return s_current->m_instance;
    return ::GetModuleHandleW(nullptr);
  }

 private:
  HINSTANCE m_instance = nullptr;
  static inline CAppModule* s_current = nullptr;
};
