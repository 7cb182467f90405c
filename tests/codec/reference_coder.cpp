/*
 * Implements an LZ77 coder with a 4096-byte window whose symbols are coded by an adaptive Huffman
 * tree. The tree has 314 symbols: 256 literals and 58 match lengths from 3 to 60. The encoder
 * finds the longest match through binary search trees over the window positions and codes each
 * symbol with the tree. A match's distance minus one is sent as its high 6 bits behind a fixed
 * prefix of 3 to 8 bits, then its low 6 bits raw. The encoder and decoder each keep a Tree and
 * update it after every symbol in the same order, so the two stay identical. Both windows start
 * filled with spaces before position N-F, where writing begins, so early matches may reach back
 * into those spaces.
 */
#include "reference_coder.h"

#include <cstring>

namespace reference {
namespace {

using testutil::Bytes;

// NCHAR is 256 - 2 + 60 = 314 symbols and TABLE is 627 tree nodes, with the root at R = 626;
// symbols above 255 are match lengths T+1 through F.
const int N = 4096, F = 60, T = 2, NIL = N, NCHAR = 256 - T + F, TABLE = NCHAR * 2 - 1,
          R = TABLE - 1, MAXFREQ = 0x8000;

// Nodes are kept sorted by frequency in freq. For an inner node, child holds the first of two
// adjacent children; for a leaf, child holds the symbol plus TABLE. parent[symbol + TABLE] gives a
// leaf's current node.
struct Tree {
  unsigned freq[TABLE + 1];
  int parent[TABLE + NCHAR];
  int child[TABLE];

  void init() {
    for (int i = 0; i < NCHAR; i++) {
      freq[i] = 1;
      child[i] = i + TABLE;
      parent[i + TABLE] = i;
    }
    for (int i = 0, j = NCHAR; j <= R; i += 2, j++) {
      freq[j] = freq[i] + freq[i + 1];
      child[j] = i;
      parent[i] = parent[i + 1] = j;
    }
    // This sentinel above every real frequency stops update's forward scan; the root's parent of 0
    // ends update's upward walk.
    freq[TABLE] = 0xFFFF;
    parent[R] = 0;
  }

  // Halves every leaf's count, rounding up so none drops to zero, and packs the leaves at the
  // front. Each pair is then merged into an inner node placed at its sorted position by a linear
  // search back, and the parent links are rebuilt from child.
  void rebuild() {
    int j = 0;
    for (int i = 0; i < TABLE; i++)
      if (child[i] >= TABLE) {
        freq[j] = (freq[i] + 1) / 2;
        child[j] = child[i];
        j++;
      }
    for (int i = 0, jj = NCHAR; jj < TABLE; i += 2, jj++) {
      unsigned f = freq[i] + freq[i + 1];
      int k = jj - 1;
      while (f < freq[k]) k--;
      k++;
      for (int m = jj; m > k; m--) {
        freq[m] = freq[m - 1];
        child[m] = child[m - 1];
      }
      freq[k] = f;
      child[k] = i;
    }
    for (int i = 0; i < TABLE; i++) {
      int k = child[i];
      if (k >= TABLE)
        parent[k] = i;
      else
        parent[k] = parent[k + 1] = i;
    }
  }

  // Rebuilds once the root reaches 0x8000 and then climbs from the leaf. When a node's new count
  // exceeds its right neighbour's, it swaps with the last node whose count is still below it,
  // relinking both subtrees, so freq stays sorted.
  void update(int c) {
    if (freq[R] == MAXFREQ) rebuild();
    c = parent[c + TABLE];
    do {
      unsigned k = ++freq[c];
      int l = c + 1;
      if (k > freq[l]) {
        while (k > freq[++l]) {
        }
        l--;
        freq[c] = freq[l];
        freq[l] = k;
        int i = child[c];
        parent[i] = l;
        if (i < TABLE) parent[i + 1] = l;
        int j = child[l];
        child[l] = i;
        parent[j] = c;
        if (j < TABLE) parent[j + 1] = c;
        child[c] = j;
        c = l;
      }
    } while ((c = parent[c]) != 0);
  }
};

const int offsetLength[6] = {3, 4, 5, 6, 7, 8};
const int offsetFirst[7] = {0, 1, 4, 12, 24, 48, 64};

int offsetBits(int u) {
  for (int i = 0; i < 6; i++)
    if (u < offsetFirst[i + 1]) return offsetLength[i];
  return 8;
}

// Left-aligned 8-bit prefix for high part u: the sum of the slots taken by every shorter u. For
// example, u = 1 gives 1 << 5 = 0x20, which is sent as 4 bits, 0010.
unsigned offsetCode(int u) {
  unsigned code = 0;
  for (int v = 0; v < u; v++) code += 1u << (8 - offsetBits(v));
  return code;
}

struct Encoder {
  Tree tree;
  unsigned char text[N + F - 1];
  int left[N + 1], right[N + 257], up[N + 1];
  int matchPosition, matchLength;
  unsigned putBuffer = 0;
  int putLength = 0;
  Bytes out;

  // The code c arrives left-aligned in 16 bits; putBuffer holds putLength pending bits at its top.
  // For example, with 7 pending bits and n = 16, two bytes go out and the last 7 bits of c stay
  // behind.
  void putCode(int n, unsigned c) {
    putBuffer |= c >> putLength;
    putLength += n;
    if (putLength >= 8) {
      out.push_back((unsigned char)(putBuffer >> 8));
      putLength -= 8;
      if (putLength >= 8) {
        out.push_back((unsigned char)putBuffer);
        putLength -= 8;
        putBuffer = (c << (n - putLength)) & 0xFFFF;
      } else {
        putBuffer = (putBuffer << 8) & 0xFFFF;
      }
    }
  }

  // Trees are rooted at right[N+1+first byte]. Each compare runs up to F bytes; the text array's
  // F-1 extra bytes mirror the ring's start, so a compare never wraps.
  void insert(int r) {
    int cmp = 1;
    unsigned char* key = &text[r];
    int p = N + 1 + key[0];
    right[r] = left[r] = NIL;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right[p] != NIL)
          p = right[p];
        else {
          right[p] = r;
          up[r] = p;
          return;
        }
      } else {
        if (left[p] != NIL)
          p = left[p];
        else {
          left[p] = r;
          up[r] = p;
          return;
        }
      }
      int i;
      for (i = 1; i < F; i++)
        if ((cmp = key[i] - text[p + i]) != 0) break;
      if (i > T) {
        // This is the distance minus one; on equal lengths the nearest position wins.
        int c = ((r - p) & (N - 1)) - 1;
        if (i > matchLength) {
          matchPosition = c;
          if ((matchLength = i) >= F) break;
        }
        if (i == matchLength && c < matchPosition) matchPosition = c;
      }
    }
    // On a full 60-byte match, r takes the older node's place and the older node leaves the tree.
    up[r] = up[p];
    left[r] = left[p];
    right[r] = right[p];
    up[left[p]] = r;
    up[right[p]] = r;
    if (right[up[p]] == p)
      right[up[p]] = r;
    else
      left[up[p]] = r;
    up[p] = NIL;
  }

  void remove(int p) {
    int q;
    // A position that is not in any tree is skipped.
    if (up[p] == NIL) return;
    if (right[p] == NIL)
      q = left[p];
    else if (left[p] == NIL)
      q = right[p];
    else {
      q = left[p];
      if (right[q] != NIL) {
        do q = right[q];
        while (right[q] != NIL);
        right[up[q]] = left[q];
        up[left[q]] = up[q];
        left[q] = left[p];
        up[left[p]] = q;
      }
      right[q] = right[p];
      up[right[p]] = q;
    }
    up[q] = up[p];
    if (right[up[p]] == p)
      right[up[p]] = q;
    else
      left[up[p]] = q;
    up[p] = NIL;
  }

  // Gathers bits from the leaf up to the root, shifting right, so the bit nearest the root ends in
  // bit 15. The update comes after coding, as it does in the decoder.
  void encodeChar(int c) {
    unsigned i = 0;
    int j = 0;
    int k = tree.parent[c + TABLE];
    do {
      i >>= 1;
      if (k & 1) i += 0x8000;
      j++;
    } while ((k = tree.parent[k]) != R);
    putCode(j, i);
    tree.update(c);
  }

  void encodePosition(int c) {
    int u = c >> 6;
    putCode(offsetBits(u), offsetCode(u) << 8);
    putCode(6, (c & 0x3f) << 10);
  }

  Bytes run(const Bytes& raw) {
    size_t next = 0;
    auto get = [&]() { return next < raw.size() ? (int)raw[next++] : -1; };
    tree.init();
    for (int i = N + 1; i <= N + 256; i++) right[i] = NIL;
    for (int i = 0; i < N; i++) up[i] = NIL;
    memset(text, 0, sizeof text);
    int s = 0, r = N - F;
    for (int i = s; i < r; i++) text[i] = ' ';
    int len, c;
    for (len = 0; len < F && (c = get()) != -1; len++) text[r + len] = (unsigned char)c;
    for (int i = 1; i <= F; i++) insert(r - i);
    insert(r);
    do {
      // Near the end of input, a match may not run past the bytes left in the look-ahead.
      if (matchLength > len) matchLength = len;
      if (matchLength <= T) {
        matchLength = 1;
        encodeChar(text[r]);
      } else {
        // Lengths 3 to 60 become symbols 256 to 313; the decoder recovers them as c - 253.
        encodeChar(255 - T + matchLength);
        encodePosition(matchPosition);
      }
      int last = matchLength, i;
      for (i = 0; i < last && (c = get()) != -1; i++) {
        remove(s);
        text[s] = (unsigned char)c;
        if (s < F - 1) text[s + N] = (unsigned char)c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        insert(r);
      }
      while (i++ < last) {
        remove(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        // Once input runs out, the look-ahead shrinks, and only positions that still hold bytes
        // are inserted.
        if (--len) insert(r);
      }
    } while (len > 0);
    // Flushes a final partial byte, zero-padded.
    if (putLength) out.push_back((unsigned char)(putBuffer >> 8));
    return out;
  }
};

struct Decoder {
  Tree tree;
  const Bytes* in;
  size_t next = 0;
  unsigned buffer = 0;
  int count = 0;

  // Keeps at least 9 bits buffered, left-aligned in 16 bits; reads past the end supply zeros.
  void fill() {
    while (count <= 8) {
      unsigned v = next < in->size() ? (*in)[next++] : 0;
      buffer |= v << (8 - count);
      buffer &= 0xFFFF;
      count += 8;
    }
  }
  int bit() {
    fill();
    int b = (buffer >> 15) & 1;
    buffer = (buffer << 1) & 0xFFFF;
    count--;
    return b;
  }
  int byte() {
    fill();
    int b = buffer >> 8;
    buffer = (buffer << 8) & 0xFFFF;
    count -= 8;
    return b;
  }
  int symbol() {
    int c = tree.child[R];
    while (c < TABLE) c = tree.child[c + bit()];
    c -= TABLE;
    tree.update(c);
    return c;
  }
  // A peeked byte gives the prefix and part of the low bits. Reading offsetBits(u) - 2 further
  // bits brings the total to the prefix plus 6, and the low 6 bits are the part kept after & 63.
  int position() {
    int b = byte();
    int u = 0;
    while (u < 63 && (int)offsetCode(u + 1) <= b) u++;
    for (int n = offsetBits(u) - 2; n > 0; n--) b = (b << 1) + bit();
    return (u << 6) | (b & 63);
  }

  Bytes run(const Bytes& coded, size_t size) {
    in = &coded;
    Bytes out;
    if (size == 0) return out;
    tree.init();
    unsigned char text[N];
    memset(text, 0, sizeof text);
    for (int i = 0; i < N - F; i++) text[i] = ' ';
    int r = N - F;
    while (out.size() < size) {
      int c = symbol();
      if (c < 256) {
        out.push_back((unsigned char)c);
        text[r++] = (unsigned char)c;
        r &= N - 1;
      } else {
        // A position of 0 copies from the byte just written; a copy stops early once size bytes
        // are out.
        int p = (r - position() - 1) & (N - 1);
        for (int k = 0; k < c - 253 && out.size() < size; k++) {
          unsigned char b = text[(p + k) & (N - 1)];
          out.push_back(b);
          text[r++] = b;
          r &= N - 1;
        }
      }
    }
    return out;
  }
};

}  // namespace

Bytes encode(const Bytes& raw) {
  static Encoder e;  // large; one at a time
  // Assigning a fresh Encoder empties out and the bit accumulator left by the previous call.
  e = Encoder();
  return e.run(raw);
}

Bytes decode(const Bytes& coded, size_t size) {
  Decoder d;
  return d.run(coded, size);
}

}  // namespace reference
