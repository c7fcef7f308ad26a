/* root-store: makes a certificate authority one of this system's trusted
 * roots for the length of a case, and takes it out again, so that the
 * judge's signature case can show a signature that Windows trusts without
 * a real publisher's key.
 *
 *   root-store add CERT      adds CERT (DER) to the machine's Root store;
 *                            fails if it is there already, for then it was
 *                            not this case's to add or take out
 *   root-store remove CERT   takes CERT out of that store again
 *
 * The machine's store needs an administrator on Windows; under Wine it is
 * the prefix's registry. Exit status 0 when done, 1 when not, 2 for a
 * usage error. */
#include <windows.h>
#include <wincrypt.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static BYTE der[16384];

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const BOOL add = argv && argc == 3 && wcscmp(argv[1], L"add") == 0;
    const BOOL remove = argv && argc == 3 && wcscmp(argv[1], L"remove") == 0;
    HANDLE file;
    DWORD size = 0;
    HCERTSTORE store;
    PCCERT_CONTEXT cert;
    PCCERT_CONTEXT found;
    BOOL done;

    if (!add && !remove) {
        fprintf(stderr, "usage: root-store add|remove CERT\n");
        return 2;
    }
    file = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, der, sizeof der, &size, NULL)) {
        fprintf(stderr, "root-store: cannot read the certificate (error %lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(file);
    cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, size);
    store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!cert || !store) {
        fprintf(stderr,
                "root-store: expected a DER certificate and the machine's Root store "
                "(error %lu)\n",
                GetLastError());
        return 1;
    }
    if (add) {
        done = CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_NEW, NULL);
    } else {
        found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, NULL);
        done = found && CertDeleteCertificateFromStore(found);
    }
    if (!done)
        fprintf(stderr, "root-store: could not %s the certificate (error 0x%08lx)\n",
                add ? "add" : "remove", GetLastError());
    CertFreeCertificateContext(cert);
    CertCloseStore(store, 0);
    LocalFree(argv);
    return done ? 0 : 1;
}
