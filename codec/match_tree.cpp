// TLZSS's tree operations on its public arrays, through the walks of match_tree.h.
#include "codec/match_tree.h"

void TLZSS::ResetTree() {
    for (int b = 0; b < 256; ++b) rightChild[ROOT_BASE + b] = NO_NODE;
    for (int p = 0; p < RING_SIZE; ++p) parent[p] = NO_NODE;
}

void TLZSS::InsertPosition(int r) {
    InsertIntoTree(TSplitTree{leftChild, rightChild, parent}, ring, r, &bestPos, &bestLen);
}

void TLZSS::RemovePosition(int p) { RemoveFromTree(TSplitTree{leftChild, rightChild, parent}, p); }
