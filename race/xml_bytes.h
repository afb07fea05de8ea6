#pragma once
// The bytes of the XML files the program rewrites (the marathon plan and results
// files). The encodings read are a stated set: UTF-8 (declared, by a byte-order mark or
// by default), UTF-16 and UTF-32 (told by their bytes, as the XML library tells them),
// and the single-byte encodings of platform::cp1252::xml::single_byte (US-ASCII,
// ISO-8859-x, windows-125x), read and written byte by byte by their tables. Any other
// declared encoding is refused as not supported. The declaration counts wherever the XML
// library takes it as the document's first node (after white space), on load and on
// save alike, so what loads is saved in the encoding its declaration names, with the
// same text. After a UTF-8 byte-order mark the bytes are UTF-8 whatever single-byte
// encoding the declaration names; such a document is saved as its declaration says.
// What XML does not allow is refused on load: bytes that are no text in the document's
// encoding, a declaration naming another encoding than UTF-16 or UTF-32 bytes hold, a
// declaration that is not the first node, a character XML does not allow, raw or as a
// reference (a control character other than tab and the line ends, a surrogate,
// U+FFFE, U+FFFF), and a "&#" that is no character reference ("&#X41;", "&#0;"). The
// program's own text is saved with such a character as "?", so whatever is saved loads
// again.
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/cp1252.h"

namespace kw::xml_bytes {

// Loads bytes into doc with the parse options. A document that declares a single-byte
// encoding is read by its table; any other by the library's detection, whose encoding
// (UTF-8, UTF-16 or UTF-32) goes to library_encoding. False (doc empty) when the bytes
// do not parse, or parse to another document once read in the encoding they declare;
// why then holds "encoding X is not supported" when that is the reason. The layout the library
// drops is kept as text nodes: the white space between the top-level nodes and after the last, and
// with end_tags empty elements written "<a></a>" (an empty text in them: for documents whose
// elements only ever take text, as an element given children would keep it). utf8_mark tells
// whether a UTF-8 document began with a byte-order mark.
bool load(pugi::xml_document& doc, std::string_view bytes, unsigned options,
          pugi::xml_encoding* library_encoding = nullptr, bool* utf8_mark = nullptr,
          bool end_tags = false, std::string* why = nullptr);

// doc's bytes with the format flags: in the single-byte encoding it declares (what that
// encoding cannot hold as character references), else in other_encoding, after a
// byte-order mark when other_encoding is UTF-16 or UTF-32, or UTF-8 with utf8_mark.
std::string save(const pugi::xml_document& doc, unsigned flags,
                 pugi::xml_encoding other_encoding = pugi::encoding_utf8, bool utf8_mark = false);

}  // namespace kw::xml_bytes
