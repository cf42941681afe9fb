#pragma once

// Molecules: sorted sets of field changes (atoms with values) of property records.

#include "QNProps.h"

#include <cstdint>

// Each atom in the buffer is a u16 header (bits 0-7 id, 8-11 props kind, 12-15 total size in
// bytes including the header) followed by its value; a value of up to 2 bytes takes a u16 slot.
// Atoms are sorted by kind, then id; tab atoms of one id by tab position.
struct Molecule {
  uint32_t count = 0;
  uint32_t capacity = 0;  // bytes
  uint32_t used = 0;      // bytes
  uint8_t* atoms = nullptr;
  ~Molecule();
};

struct AtomRef {
  uint8_t id;
  uint8_t kind;
  uint8_t size;  // total size including the header
  const uint8_t* value;
};

// Creates an empty molecule with a buffer of 256 bytes, nullptr when memory runs out.
Molecule* NewMolecule();
bool AddAtomToMolecule(Molecule* molecule, uint32_t kind, uint32_t atomId, const void* value);
void FreeMolecule(Molecule* molecule);
Molecule* MoleculeWithDifferences(const Props* newProps, const Props* oldProps);
void ApplyMoleculeToProps(QuintorDoc* doc, uint32_t cp, Props* props, const Molecule* molecule);

// The atom at a byte offset of the molecule's buffer; offset advances past it. NO at the end.
bool NextAtom(const Molecule* molecule, uint32_t* offset, AtomRef* atom);

// Host hook for dropping a bold or italic trait from a char record's font: answers the font
// index of the font without the trait. Without one the font index stays.
extern uint16_t (*g_fontWithoutTraitHook)(uint16_t fontIndex, bool bold);
