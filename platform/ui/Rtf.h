#pragma once
// Rich text as the system stores it: RTF in the dialect the Windows rich edit control writes
// ({\rtf1\ansi\ansicpg1252\deff0...}), read into and written from a QTextDocument, and reduced
// to plain text. Stored data may be anything a blob held, so every reader accepts any bytes:
// data that does not begin with "{\rtf" is plain text, and broken RTF (unbalanced braces,
// truncated control words, absurd parameters, deep nesting) reads as far as it makes sense
// without failing.

#include "qxui_export.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace qx {

// True when the data begins with "{\rtf" (leading blanks allowed).
QXUI_EXPORT bool IsRtf(const QByteArray& data);

// Replaces the document's content with the data: RTF with its fonts, sizes, bold, italic,
// underline, strike-out, colours, highlight and paragraph alignment and indents; anything else
// as plain text. Pictures, objects and unknown destinations are left out; a field shows its
// result text.
QXUI_EXPORT void RtfToDocument(const QByteArray& data, QTextDocument& document);

// The document as RTF in the rich edit dialect: ANSI code page 1252, font and colour tables,
// characters beyond ASCII as \'hh when code page 1252 has them and \uN? otherwise. The output
// depends only on the content and formats, so writing what was read gives the same bytes.
QXUI_EXPORT QByteArray DocumentToRtf(const QTextDocument& document);

// The text of rich-text data, paragraphs and line breaks joined with "\n"; plain-text data as
// it is (CR LF and CR become "\n").
QXUI_EXPORT QString RtfToPlainText(const QByteArray& data);

// Bytes kept in a text setting two to a character, the first of each pair in the low half.
// Packing gives (byte count div 2) + 1 characters, the bytes not filled being zero. Unpacking
// gives the bytes back without the zero bytes that padded the end.
QXUI_EXPORT QString PackBytesInString(const QByteArray& bytes);
QXUI_EXPORT QByteArray UnpackBytesFromString(const QString& packed);

}  // namespace qx
