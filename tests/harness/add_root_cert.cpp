// Adds a PEM or DER certificate to the LocalMachine Root store of the current
// Wine prefix, so that the test CA's server certificates are trusted.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// Returns 0 once the certificate is stored, 1 when reading or storing fails and 2 for a wrong
// argument count.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: add_root_cert CERT_FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    std::fwprintf(stderr, L"add_root_cert: cannot read %ls\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> der;
  DWORD der_size = 0;
  // Without an output buffer this call just measures the decoded size. It also tells the formats
  // apart, as it fails on input without PEM header lines. The length is passed explicitly because
  // the vector has no closing NUL.
  if (CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                           nullptr, &der_size, nullptr, nullptr)) {
    der.resize(der_size);
    CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                         der.data(), &der_size, nullptr, nullptr);
  } else {
    der.assign(text.begin(), text.end());  // already DER
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::fwprintf(stderr, L"CertOpenStore failed with error: %lu\n", GetLastError());
    return 1;
  }
  // Replacing an existing copy lets the program run again on the same prefix without an error.
  BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                static_cast<DWORD>(der.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Taken before CertCloseStore, which may overwrite the thread's last error.
  DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fwprintf(stderr, L"CertAddEncodedCertificateToStore failed with error: %lu\n", error);
    return 1;
  }
  return 0;
}
