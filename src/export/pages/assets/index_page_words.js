// Search text as words, split as the export's word index splits the notes'
// texts: runs of letters and digits, and each character of the scripts
// written without spaces alone, in lower case. And the notes whose words
// start with a given word, read from the index's parts.
var LarkboxIndexWords = (function () {
  "use strict";
  var UNSPACED = [[0x2E80, 0x2FDF], [0x3040, 0x30FF], [0x3100, 0x312F], [0x3130, 0x318F], [0x31A0, 0x31FF],
    [0x3400, 0x4DBF], [0x4E00, 0x9FFF], [0xA960, 0xA97F], [0xAC00, 0xD7AF], [0xF900, 0xFAFF], [0xFF66, 0xFF9F],
    [0x20000, 0x2FA1F], [0x30000, 0x3134F]];
  var LATIN1_WORD = [0xAA, 0xB2, 0xB3, 0xB5, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE];

  function unspaced(c) {
    for (var i = 0; i < UNSPACED.length; i++) if (c >= UNSPACED[i][0] && c <= UNSPACED[i][1]) return true;
    return false;
  }
  function separator(c) {
    if (c < 0x80) return !((c >= 48 && c <= 57) || (c >= 97 && c <= 122) || (c >= 65 && c <= 90));
    if (c <= 0xBF) return LATIN1_WORD.indexOf(c) === -1;
    if (c === 0xD7 || c === 0xF7) return true;
    if (c >= 0x2000 && c <= 0x2BFF) return true;
    if (c >= 0x3000 && c <= 0x303F) return true;
    if (c >= 0xFE30 && c <= 0xFE4F) return true;
    if ((c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
        (c >= 0xFF5B && c <= 0xFF65)) return true;
    return c === 0xFEFF || c === 0xFFFD;
  }

  // The distinct words of the text, in the order they first appear.
  function words(text) {
    var found = [], start = -1, i = 0;
    function end(at) {
      if (start < 0) return;
      var word = text.slice(start, at).toLowerCase();
      if (found.indexOf(word) === -1) found.push(word);
      start = -1;
    }
    while (i < text.length) {
      var c = text.codePointAt(i), size = c > 0xFFFF ? 2 : 1;
      if (unspaced(c)) {
        end(i);
        start = i;
        end(i + size);
      } else if (separator(c)) {
        end(i);
      } else if (start < 0) {
        start = i;
      }
      i += size;
    }
    end(text.length);
    return found;
  }

  // The index part that holds the words starting with this word's first character.
  function part(word) {
    var c = word.codePointAt(0);
    return c < 128 ? c : 128 + (c % 64);
  }

  // Calls visit(note) for each note of a word's postings: differences in
  // base 32, the last digit of each from "0" (48), the others from "]" (93).
  function decode(postings, visit) {
    var value = 0, note = 0;
    for (var i = 0; i < postings.length; i++) {
      var c = postings.charCodeAt(i);
      if (c >= 93) {
        value = value * 32 + (c - 93);
      } else {
        note += value * 32 + (c - 48);
        value = 0;
        visit(note);
      }
    }
  }

  // For each note, the position in `part.words` of its first word that
  // starts with `word`, or -1: an Int32Array of `total` entries.
  function hits(part, word, total) {
    var first = new Int32Array(total).fill(-1);
    for (var j = 0; j < part.words.length; j++) {
      if (part.words[j].lastIndexOf(word, 0) !== 0) continue;
      decode(part.postings[j], function (note) { if (note < total && first[note] < 0) first[note] = j; });
    }
    return first;
  }

  return { words: words, part: part, decode: decode, hits: hits };
})();
