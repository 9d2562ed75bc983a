/*
 * Turns a handshake failure into the one-line CP932 message shown to the user. The kind of
 * failure, refined for some kinds by a flag or by which names are filled in, picks a UTF-8
 * template. That template is converted to CP932 first, then its placeholders are replaced, and the
 * technical reason follows in parentheses when there is one. Nothing is kept between calls.
 */
#include "net/TlsFailure.h"

#include "mail/CodePage.h"

namespace {

using Kind = CTlsFailure::Kind;

// The explanation in UTF-8; names are inserted later, in CP932, where it
// holds %1 (the host as asked for, "DNS:<name>" or "IP:<address>"), %2 (the
// certificate's subject alternative names) and %3 (its common name).
const char* Explanation(const CTlsFailure& failure) {
    switch (failure.m_kind) {
        case Kind::Untrusted:
            // With a CA file already in use, the hint to set ?ca= would mislead, so the text names
            // that file's CAs instead.
            if (failure.m_bCaPinned) return "サーバー証明書は ca= のファイルのCAが発行したものではありません";
            return "サーバー証明書の発行元が信頼されていません。私設CAなら ?ca= で指定できます";
        case Kind::SelfSigned:
            if (failure.m_bCaPinned) return "サーバー証明書は自己署名で、ca= のファイルにありません";
            return "サーバー証明書は自己署名で、信頼されていません";
        case Kind::PinMismatch:
            return "サーバー証明書が fingerprint= で指定した証明書ではありません";
        case Kind::CaFileUnusable:
            return "ca= のファイル「%4」からCA証明書を読めません";
        case Kind::OtherName:
            // Alternative names come first because they alone decide the match; the common name is
            // quoted only when there are none.
            if (!failure.m_strCertNames.empty()) {
                return "サーバー証明書の対象は %2 で、接続先 %1 を含みません";
            }
            if (!failure.m_strCommonName.empty()) {
                return "サーバー証明書に別名(subjectAltName)がなく、接続先 %1 を確認できません"
                       "(CN=%3 は照合に使いません)";
            }
            return "サーバー証明書に別名(subjectAltName)がなく、接続先 %1 を確認できません";
        case Kind::Expired:
            return "サーバー証明書の有効期限が切れています";
        case Kind::NotYetValid:
            return "サーバー証明書はまだ有効期間前です。時計を確認してください";
        case Kind::BadCertificate:
            return "サーバー証明書を確認できません";
        case Kind::NotTls:
            if (failure.m_bAfterStls) return "STLSの後、サーバーがTLSで応答しませんでした";
            return "サーバーがTLSなしで応答しました。平文のPOP3のポートなら、STLSで暗号化する "
                   "pop3:// を使ってください";
        case Kind::Closed:
            return "TLSハンドシェイク中にサーバーが接続を閉じました";
        case Kind::Timeout:
            return "TLSハンドシェイクの応答が時間内にありません";
        case Kind::OldProtocol:
            return "サーバーがTLS 1.2以上に対応していません";
        case Kind::Other:
            break;
    }
    return "TLSハンドシェイクに失敗しました";
}

// Replaces %1, %2, %3 and %4 (the CA file) in a CP932 text; the names are ASCII.
std::string InsertNames(std::string text, const CTlsFailure& failure) {
    const std::string asked = (failure.m_bHostIsAddress ? "IP:" : "DNS:") + failure.m_strHost;
    // A byte search works on CP932 because '%' (0x25) is never the second byte of a double-byte
    // character. A '%' at the very end has no digit after it and ends the loop.
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
         at = text.find('%', at)) {
        const std::string* name = text[at + 1] == '1'   ? &asked
                                  : text[at + 1] == '2' ? &failure.m_strCertNames
                                  : text[at + 1] == '3' ? &failure.m_strCommonName
                                  : text[at + 1] == '4' ? &failure.m_strCaFile
                                                        : nullptr;
        if (name == nullptr) {
            ++at;
            continue;
        }
        text.replace(at, 2, *name);
        // Continue behind the inserted name, so that a '%' inside it is not expanded: the host
        // "fe80::1%2" keeps its "%2" instead of receiving the certificate's names.
        at += name->size();
    }
    return text;
}

}  // namespace

std::string TlsFailureText(const CTlsFailure& failure) {
    // Convert before inserting: the CA file name is already CP932 and must not go through the
    // conversion a second time.
    std::string text = "TLS: " + InsertNames(Utf8ToSjis(Explanation(failure)), failure);
    if (!failure.m_strReason.empty()) text += " (" + failure.m_strReason + ")";
    return text;
}
