// Resetting the decoder's table of first bits, and forgetting what an exchange moved.
#include "codec/code_table.h"

uint16_t codeTable[1 << TABLE_BITS];
uint16_t slotNode[SLOT_COUNT];
uint16_t nodeSlot[NODE_COUNT];

void resetCodeTable(void) {
  slotNode[0] = CLIMB_SCRATCH;
  for (unsigned s = 1; s < SLOT_COUNT; ++s) slotNode[s] = NO_NODE;
  reviveSlot(1, ROOT);
  pointEntries(1, 0, ROOT);
}

void forgetBelow(unsigned slot) {
  const unsigned depth = slotDepth(slot);
  pointEntries(slot, depth, slotNode[slot]);
  // Level by level: the slots of one level below `slot` lie together.
  for (unsigned level = 1; level <= TABLE_BITS - depth; ++level)
    fillWords(slotNode + (slot << level), 1u << level, NO_NODE);
}

void countDecodedAfterRebuild(unsigned symbol) {
  RebuildHuffmanTree();
  resetCodeTable();
  climbNodes(nodeParent[symbol + NODE_COUNT]);
}
