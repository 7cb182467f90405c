// The encoder's match finder: every 60-byte string of the window in one binary
// search tree per first byte, searched and updated as the window slides.
#pragma once

#include "codec/codec_internal.h"

enum {
  NIL = WINDOW_SIZE,  // no node
  TREE_ROOT = WINDOW_SIZE + 1,  // the root of the tree of first byte c is TREE_ROOT + c
  RING_SIZE = WINDOW_SIZE + LOOKAHEAD - 1
};

// The window, with a copy of its first LOOKAHEAD - 1 bytes after its end so that a
// string read from any position never wraps.
extern unsigned char ringBuffer[RING_SIZE];
extern uint16_t matchLeft[WINDOW_SIZE + 1];
extern uint16_t matchRight[WINDOW_SIZE + 257];
extern uint16_t matchParent[WINDOW_SIZE + 1];
extern unsigned matchLength;
extern unsigned matchOffset;

void InitMatchTree(void);
// Puts the string at r into its tree; sets matchLength and matchOffset to the best
// match met on the way.
void InsertString(unsigned r);
// Takes the string at p out of its tree, if it is in one.
void DeleteString(unsigned p);
