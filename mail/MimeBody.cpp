#include "mail/MimeBody.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

#include "mail/Base64Lines.h"
#include "mail/BodyCharset.h"
#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/DisplaySafe.h"
#include "mail/MimeInput.h"

namespace {

const char kAttachment[] = "[添付] ";
const char kAttachedMail[] = "[添付メール] ";
const char kNoBoundary[] =
    "※ MIME の区切り (boundary) が見つからないため、この部分をデコードせずに表示しています";
const char kUnknownCharset[] =
    "※ 文字コード「%s」は変換できないため、ASCII 以外の文字を � で示しています";
const char kBadBytes[] = "※ 文字コード「%s」として読めないバイトを � で示しています";
const char kNoCharset[] = "※ 文字コードの指定がないため、ASCII 以外の文字を � で示しています";
const char kBadBase64[] = "※ base64 の符号化に誤りがある行は表示していません";
const char kNotBase64[] =
    "※ base64 と指定されていますが符号化されていないため、受信したまま表示しています";
const char kUndecodable[] =
    "※ 転送符号化「%s」として読めないため、受信したまま表示しています";
const char kUnknownEncoding[] = "※ 転送符号化「%s」は不明なため、受信したまま表示しています";
const char kCutPart[] = "途中まで取得: %s";
const char kTrimmed[] =
    "※ 入れ子が深すぎる部分や長すぎるアドレスの行は、安全のため解析していません";

// Deeper nesting than this is not followed (no real mail comes near it).
constexpr int kMaxDepth = 32;

struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

void InitGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string Format(const char* format, const std::string& argument) {
    const int length = std::snprintf(nullptr, 0, format, argument.c_str());
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, argument.c_str());
    text.pop_back();
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

// A name taken from mail, fit to be quoted in a note: printable ASCII, short.
std::string Printable(const char* text) {
    std::string out;
    for (const char* p = text; p && *p && out.size() < 40; ++p) {
        out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    }
    return out;
}

// One object of the MIME tree, in the order of the message.
struct Node {
    GMimeObject* object;
    int parent;    // index of the enclosing multipart or message part; -1 for the top
    int position;  // its place among the parent's parts, from 0
};

void Flatten(GMimeObject* object, int parent, int position, int depth, std::vector<Node>& nodes) {
    if (!object || depth > kMaxDepth) return;
    nodes.push_back({object, parent, position});
    const int self = static_cast<int>(nodes.size()) - 1;
    if (GMIME_IS_MULTIPART(object)) {
        auto* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            Flatten(g_mime_multipart_get_part(multipart, i), self, i, depth + 1, nodes);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message) Flatten(g_mime_message_get_mime_part(message), self, 0, depth + 1, nodes);
    }
}

bool IsTokenChar(char c) {
    return c > 0x20 && c < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Whether a Content-Type value begins with type "/" subtype (RFC 2045 tokens).
bool IsMediaType(std::string_view value) {
    size_t i = value.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) return false;
    size_t start = i;
    while (i < value.size() && IsTokenChar(value[i])) ++i;
    if (i == start || i >= value.size() || value[i] != '/') return false;
    start = ++i;
    while (i < value.size() && IsTokenChar(value[i])) ++i;
    if (i == start) return false;
    return i == value.size() || std::string_view(" \t\r\n;(").find(value[i]) != std::string_view::npos;
}

// A Content-Type header that is there but empty or no media type: such a
// part is text/plain in US-ASCII (RFC 2045, 5.2), not what GMime makes of it.
bool HasInvalidContentType(GMimeObject* object) {
    const char* value = g_mime_object_get_header(object, "Content-Type");
    return value && !IsMediaType(value);
}

bool IsWithin(const std::vector<Node>& nodes, int index, int ancestor) {
    for (int i = index; i >= 0; i = nodes[i].parent) {
        if (i == ancestor) return true;
    }
    return false;
}

std::string MimeType(GMimeObject* object) {
    if (GMIME_IS_PART(object) && HasInvalidContentType(object)) return "text/plain";
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return "application/octet-stream";
    const char* media = g_mime_content_type_get_media_type(type);
    const char* subtype = g_mime_content_type_get_media_subtype(type);
    return Lower(std::string(media ? media : "") + "/" + (subtype ? subtype : ""));
}

std::string Bytes(GMimeStream* mem) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    return array ? std::string(reinterpret_cast<const char*>(array->data), array->len)
                 : std::string();
}

// The content of a part with its transfer encoding undone.
std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    return Bytes(mem.get());
}

// The content of a part as it stands in the message.
std::string EncodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream) return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, mem.get());
    g_mime_stream_reset(stream);
    return Bytes(mem.get());
}

// The charset an HTML part names in a meta element, when its header names none.
std::string MetaCharset(std::string_view html) {
    const std::string head = Lower(std::string(html.substr(0, 4096)));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    size_t start = at + 8;
    while (start < head.size() && (head[start] == '"' || head[start] == '\'')) ++start;
    size_t end = start;
    while (end < head.size() &&
           (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
            head[end] == '_' || head[end] == '.' || head[end] == ':')) {
        ++end;
    }
    return head.substr(start, end - start);
}

// The subject of an attached message, decoded as the header lines are.
std::string RawSubjectForDisplay(GMimeMessage* message) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* subject = headers ? g_mime_header_list_get_header(headers, "Subject") : nullptr;
    const char* raw = subject ? g_mime_header_get_raw_value(subject) : nullptr;
    if (!raw) return {};
    std::string unfolded;
    for (const char* p = raw; *p; ++p) {
        if (*p != '\r' && *p != '\n') unfolded += *p;
    }
    const size_t first = unfolded.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    GMimeObject* part = g_mime_message_get_mime_part(message);
    GMimeContentType* type = part ? g_mime_object_get_content_type(part) : nullptr;
    const char* charset = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    return DecodeHeaderTextForDisplay(unfolded.substr(first),
                                      CDeclaredCharset::Named(charset ? charset : ""));
}

class BodyReader {
public:
    BodyReader(GMimeMessage* message, bool cutShort);
    CMimeBody Read();

private:
    bool IsReadableText(int index, const char* subtype) const;
    bool IsOwn(int index) const;
    int FindText() const;
    bool IsAlternativeOfText(int index) const;
    bool IsInsideListedMessage(int index) const;
    void TakeText(int index);
    void TakeUndividedMultipart(int index);
    void AddTextNotes(const CBodyText& text, const std::string& charset);
    std::string TextBytes(GMimePart* part);
    std::string PartLine(int index) const;
    std::string SizeText(size_t octets, int index) const;

    std::vector<Node> m_nodes;
    std::vector<bool> m_incomplete;  // the object holds the place where the fetch stopped
    int m_nText = -1;
    CMimeBody m_body;
};

BodyReader::BodyReader(GMimeMessage* message, bool cutShort) {
    Flatten(g_mime_message_get_mime_part(message), -1, 0, 0, m_nodes);
    m_incomplete.assign(m_nodes.size(), false);
    if (cutShort && !m_nodes.empty()) {
        for (int i = static_cast<int>(m_nodes.size()) - 1; i >= 0; i = m_nodes[i].parent) {
            m_incomplete[i] = true;
        }
    }
}

bool BodyReader::IsReadableText(int index, const char* subtype) const {
    GMimeObject* object = m_nodes[index].object;
    return GMIME_IS_PART(object) && !g_mime_part_is_attachment(GMIME_PART(object)) &&
           MimeType(object) == std::string("text/") + subtype;
}

// Of the message itself: neither inside an attached message nor in the
// parts of a delivery report after its first (the status and the returned
// message).
bool BodyReader::IsOwn(int index) const {
    for (int i = index; m_nodes[i].parent >= 0; i = m_nodes[i].parent) {
        GMimeObject* parent = m_nodes[m_nodes[i].parent].object;
        if (GMIME_IS_MESSAGE_PART(parent)) return false;
        if (m_nodes[i].position > 0 && MimeType(parent) == "multipart/report") return false;
    }
    return true;
}

// The message's own text first (plain, else HTML), then that of what it
// carries.
int BodyReader::FindText() const {
    for (const bool own : {true, false}) {
        for (const char* subtype : {"plain", "html"}) {
            for (int i = 0; i < static_cast<int>(m_nodes.size()); ++i) {
                if (IsOwn(i) == own && IsReadableText(i, subtype)) return i;
            }
        }
    }
    return -1;
}

// Another rendering of the text: within the multipart/alternative nearest
// above the text, but neither the text nor one of the objects holding it.
bool BodyReader::IsAlternativeOfText(int index) const {
    if (m_nText < 0) return false;
    for (int a = m_nodes[m_nText].parent; a >= 0; a = m_nodes[a].parent) {
        if (MimeType(m_nodes[a].object) != "multipart/alternative") continue;
        return IsWithin(m_nodes, index, a) && !IsWithin(m_nodes, m_nText, index);
    }
    return false;
}

// Within an attached message that does not hold the text: that message is
// listed as one line, not part by part.
bool BodyReader::IsInsideListedMessage(int index) const {
    for (int a = m_nodes[index].parent; a >= 0; a = m_nodes[a].parent) {
        if (GMIME_IS_MESSAGE_PART(m_nodes[a].object) && !IsWithin(m_nodes, m_nText, a)) {
            return true;
        }
    }
    return false;
}

void BodyReader::AddTextNotes(const CBodyText& text, const std::string& charset) {
    const std::string label = Printable(charset.c_str());
    if (text.m_bUnknownCharset) {
        m_body.m_notes.push_back(Format(kUnknownCharset, label));
    } else if (text.m_bReplaced) {
        m_body.m_notes.push_back(label.empty() ? std::string(kNoCharset)
                                               : Format(kBadBytes, label));
    }
}

// The content of the text part with its transfer encoding undone, as far as
// it can be: lines of base64 that a mailer broke are left out, content that
// is not in the encoding its header names is taken as it came. Says so in a
// note.
std::string BodyReader::TextBytes(GMimePart* part) {
    const std::string encoded = EncodedContent(part);
    const char* header = g_mime_object_get_header(GMIME_OBJECT(part), "Content-Transfer-Encoding");
    const std::string label = Printable(header);
    const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 && IsBrokenBase64(encoded)) {
        if (!IsMostlySoundBase64(encoded)) {
            m_body.m_notes.push_back(kNotBase64);
            return encoded;
        }
        m_body.m_notes.push_back(kBadBase64);
        return DecodeSoundBase64Lines(encoded);
    }
    const std::string decoded = DecodedContent(part);
    if (decoded.empty() && encoded.find_first_not_of(" \t\r\n") != std::string::npos) {
        m_body.m_notes.push_back(Format(kUndecodable, label));  // "uuencode" that is none
        return encoded;
    }
    const std::string lower = Lower(label);
    if (encoding == GMIME_CONTENT_ENCODING_DEFAULT && !lower.empty() &&
        lower.find("bit") == std::string::npos && lower.find("binary") == std::string::npos) {
        m_body.m_notes.push_back(Format(kUnknownEncoding, label));
    }
    return decoded;
}

void BodyReader::TakeText(int index) {
    auto* part = GMIME_PART(m_nodes[index].object);
    const bool cut = m_incomplete[index];
    const size_t notesBefore = m_body.m_notes.size();
    const std::string bytes = TextBytes(part);
    const bool html = MimeType(GMIME_OBJECT(part)) == "text/html";
    GMimeContentType* type = HasInvalidContentType(GMIME_OBJECT(part))
                                 ? nullptr
                                 : g_mime_object_get_content_type(GMIME_OBJECT(part));
    const char* label = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    std::string charset = label ? label : "";
    if (charset.empty() && html) charset = MetaCharset(bytes);
    const CBodyText text = BodyTextToUtf8(charset, bytes, cut);
    m_body.m_strText = PlainDisplayText(text.m_strUtf8);
    m_body.m_bHtml = html;
    m_body.m_bTextCut = cut;
    // The charset notes come first, those of the transfer encoding after them.
    const std::vector<std::string> encodingNotes(m_body.m_notes.begin() + notesBefore,
                                                 m_body.m_notes.end());
    m_body.m_notes.resize(notesBefore);
    AddTextNotes(text, charset);
    m_body.m_notes.insert(m_body.m_notes.end(), encodingNotes.begin(), encodingNotes.end());
}

// A multipart whose boundary never comes: its whole content stands in the
// prologue. It is shown undecoded, as the text when there is no other.
void BodyReader::TakeUndividedMultipart(int index) {
    m_body.m_notes.push_back(kNoBoundary);
    if (m_nText >= 0 || !m_body.m_strText.empty()) return;
    const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(m_nodes[index].object));
    if (!prologue) return;
    const CBodyText text = BodyTextToUtf8("", prologue, m_incomplete[index]);
    m_body.m_strText = PlainDisplayText(text.m_strUtf8);
    AddTextNotes(text, "");
}

std::string BodyReader::SizeText(size_t octets, int index) const {
    const std::string size = ApproximateSize(octets);
    return m_incomplete[index] ? Format(kCutPart, size) : size;
}

std::string BodyReader::PartLine(int index) const {
    GMimeObject* object = m_nodes[index].object;
    std::string name;
    size_t octets = 0;
    const char* prefix = kAttachment;
    if (GMIME_IS_MESSAGE_PART(object)) {
        prefix = kAttachedMail;
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message) {
            name = RawSubjectForDisplay(message);
            GPtr<GMimeStream> mem(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, mem.get());
            octets = Bytes(mem.get()).size();
        }
    } else {
        const char* filename = g_mime_part_get_filename(GMIME_PART(object));
        if (filename) name = filename;
        octets = DecodedContent(GMIME_PART(object)).size();
    }
    std::string line = prefix;
    name = PlainDisplayText(name);
    std::replace(name.begin(), name.end(), '\n', ' ');
    if (!name.empty()) line += name + " ";
    return line + "(" + Printable(MimeType(object).c_str()) + ", " + SizeText(octets, index) + ")";
}

CMimeBody BodyReader::Read() {
    m_nText = FindText();
    if (m_nText >= 0) TakeText(m_nText);
    for (int i = 0; i < static_cast<int>(m_nodes.size()); ++i) {
        GMimeObject* object = m_nodes[i].object;
        if (GMIME_IS_MULTIPART(object)) {
            if (g_mime_multipart_get_count(GMIME_MULTIPART(object)) == 0) {
                TakeUndividedMultipart(i);
            }
            continue;
        }
        if (i == m_nText || IsAlternativeOfText(i) || IsInsideListedMessage(i)) continue;
        if (GMIME_IS_MESSAGE_PART(object) && IsWithin(m_nodes, m_nText, i)) continue;
        m_body.m_parts.push_back(PartLine(i));
    }
    return std::move(m_body);
}

}  // namespace

std::string PlainDisplayText(std::string_view utf8) { return PaneText(utf8); }

std::string ApproximateSize(size_t octets) {
    if (octets < 1024) return std::to_string(octets) + " バイト";
    return "約 " + std::to_string((octets + 512) / 1024) + " KB";
}

CMimeBody DecodeMimeBody(std::string_view header, std::string_view body, bool cutShort) {
    InitGMime();
    CMimeInput input = BoundedMimeInput(header, body);
    std::string& message = input.text;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed) {
        CMimeBody plain;
        const CBodyText text = BodyTextToUtf8("", body, cutShort);
        plain.m_strText = PlainDisplayText(text.m_strUtf8);
        return plain;
    }
    CMimeBody decoded = BodyReader(parsed.get(), cutShort || input.cut).Read();
    if (input.trimmed) decoded.m_notes.push_back(kTrimmed);
    return decoded;
}
