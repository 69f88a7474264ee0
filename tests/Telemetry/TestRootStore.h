// The test CA in the Root store of a crash-report child. A child's HKLM is
// redirected to a scratch key, where Wine's Root store is empty; so the child
// adds the CA to the machine's Root store and builds one chain before the
// redirection, which makes the process's chain engine hold the machine's Root
// store, as it does in a product process.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestRootStore
{
// False when the CA file cannot be read or added, or no chain could be built.
inline bool TrustTestCa(const std::string& derPath)
{
    std::ifstream in(derPath, std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty())
        return false;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (!store)
        return false;
    PCCERT_CONTEXT ca = nullptr;
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &ca);
    CertCloseStore(store, 0);
    if (!added || !ca)
        return false;
    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof(parameters);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    const BOOL built = CertGetCertificateChain(nullptr, ca, nullptr, nullptr, &parameters, 0, nullptr, &chain);
    if (chain)
        CertFreeCertificateChain(chain);
    CertFreeCertificateContext(ca);
    return built != FALSE;
}
} // namespace TestRootStore
