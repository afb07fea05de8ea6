#pragma once
// The bytes of the XML files the program rewrites (the marathon plan and results
// files). A document whose first node is a declaration naming ISO-8859-1 or
// windows-1252 is read and written byte by byte by that table; the declaration counts
// wherever the XML library takes it as the document's first node (after white space),
// on load and on save alike, so what loads is saved with the same text. After a UTF-8
// byte-order mark the bytes are UTF-8, whatever the declaration names; such a document
// is saved as its declaration says. What XML does not allow is refused on load: bytes
// that are no UTF-8 where the document is UTF-8 (declared, marked or by default), bytes
// past ASCII where it declares US-ASCII, a declaration that is not the first node, a
// character XML does not allow, raw or as a reference (a control character other than
// tab and the line ends, a surrogate, U+FFFE, U+FFFF). The program's own text is saved
// with such a character as "?", so whatever is saved loads again.
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "platform/cp1252.h"

namespace kw::xml_bytes {

// Loads bytes into doc with the parse options. A document that declares a single-byte
// encoding is read by its table; any other by the library's detection, whose encoding
// goes to library_encoding. False (doc empty) when the bytes do not parse, or parse to
// another document once read in the encoding they declare. The layout the library drops
// is kept as text nodes: the white space between the top-level nodes and after the
// last, and with end_tags empty elements written "<a></a>" (an empty text in them: for
// documents whose elements only ever take text, as an element given children would
// keep it). utf8_mark tells whether a UTF-8 document began with a byte-order mark.
bool load(pugi::xml_document& doc, std::string_view bytes, unsigned options,
          pugi::xml_encoding* library_encoding = nullptr, bool* utf8_mark = nullptr,
          bool end_tags = false);

// doc's bytes with the format flags: in the single-byte encoding it declares (what that
// encoding cannot hold as character references), else in other_encoding, after a
// byte-order mark when other_encoding is UTF-16 or UTF-32, or UTF-8 with utf8_mark.
std::string save(const pugi::xml_document& doc, unsigned flags,
                 pugi::xml_encoding other_encoding = pugi::encoding_utf8, bool utf8_mark = false);

}  // namespace kw::xml_bytes
