// Knot look-ups answer from a table of where backward walks stop; it must answer as the walk
// itself does, for any kink sequence (nested, damaged, chapters), and follow every change of
// the knot table.

#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNKnot.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The look-ups as plain walks over the table, kept as the reference.
Knot WalkKnotAt(KXArrayCP* knots, quint64 i, uint32_t* cp) {
  // Reads entry i and returns its knot record, storing the entry's cp through cp when cp is
  // non-null.
  Knot k;
  qint32 c = knots->cpGetEntry(&k, i);
  if (cp) *cp = static_cast<uint32_t>(c);
  return k;
}

// The "no knot" answer that every early return of the walk leaves behind: a zeroed record that
// keeps its doc and has index kQNNone.
void WalkSetNone(KnotInfo* info, QuintorDoc* doc) {
  std::memset(info, 0, sizeof(*info));
  info->doc = doc;
  info->index = kQNNone;
}

// Types past the descriptor table have structure 0.
uint32_t WalkStructure(uint32_t type) { return type < kKnotTypeCount ? g_knotDescs[type].structure : 0; }

// A reference look-up that starts at the entry indexOfCpSafe gives for cp. A single kink exactly
// at cp is a one-cp knot. An end kink exactly at cp starts the backward walk from itself.
// Otherwise the code walks back, tracking depth over nested knots, until it finds a mid or beg at
// depth 0. It then walks back from that mid to the beg, gathering mids, and finally walks forward
// from i to the matching end.
void WalkFetchKnot(QuintorDoc* doc, uint32_t cp, KnotInfo* info, uint32_t type) {
  WalkSetNone(info, doc);
  if (!doc || !doc->knots) return;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  quint64 i = knots->indexOfCpSafe(static_cast<qint32>(cp));
  if (i >= n) return;

  // Kinks of the wanted knot found walking backward, last first; kept in text order later.
  uint32_t recorded[kKnotInfoMaxKinks];
  uint32_t recordedCount = 0;
  uint32_t entryCp = 0;
  Knot e = WalkKnotAt(knots, i, &entryCp);
  bool startedAtEnd = false;
  qint64 from = -1;  // index of the mid or end kink that starts step 4
  qint64 beg = -1;

  // A type filter that does not match here gives no knot; the walk does not look further out for a
  // knot of that type.
  if (entryCp == cp && e.kink == kKinkSingle) {
    if (type != 0 && type != e.type) return;
    info->cpFirst = cp;
    info->cpLim = cp + 1;
    info->entry = e;
    info->index = static_cast<uint32_t>(i);
    info->structure = 0;
    info->kinkCount = 1;
    info->kinkAtCp = 0;
    info->kinks[0] = cp;
    return;
  }
  if (entryCp == cp && e.kink == kKinkEnd) {
    startedAtEnd = true;
    from = static_cast<qint64>(i);
  } else {
    int depth = 0;
    // Ends raise depth and begs lower it, so the first mid or beg at depth 0 belongs to the
    // innermost knot around cp. A chapter's end kink stops the walk with no knot.
    for (qint64 j = static_cast<qint64>(i); j >= 0 && from < 0 && beg < 0; --j) {
      Knot k = WalkKnotAt(knots, static_cast<quint64>(j), nullptr);
      switch (k.kink) {
        case kKinkEnd:
          if (k.type == kKnotChapter) return;
          ++depth;
          break;
        case kKinkBeg:
          if (depth == 0)
            beg = j;
          else
            --depth;
          break;
        case kKinkMid:
          if (depth == 0) from = j;
          break;
        default:
          break;
      }
    }
    if (from < 0 && beg < 0) return;
  }

  uint32_t t;
  if (from >= 0) {
    uint32_t kcp;
    Knot k = WalkKnotAt(knots, static_cast<quint64>(from), &kcp);
    t = k.type;
    if (type != 0 && t != type) return;
    recorded[recordedCount++] = kcp;
    int depth = 0;
    // Nested knots between the mid and its beg are skipped by depth. A beg or mid at depth 0 of
    // another type makes the whole answer "no knot".
    for (qint64 j = from - 1; j >= 0 && beg < 0; --j) {
      uint32_t jcp;
      Knot m = WalkKnotAt(knots, static_cast<quint64>(j), &jcp);
      if (m.kink == kKinkEnd) {
        ++depth;
      } else if (m.kink == kKinkBeg) {
        if (depth > 0) {
          --depth;
        } else {
          if (m.type != t) return;
          beg = j;
        }
      } else if (m.kink == kKinkMid && depth == 0) {
        if (m.type != t) return;
        // Slot 0 of kinks is kept for the beg, so at most kKnotInfoMaxKinks - 1 kinks are gathered
        // here.
        if (recordedCount >= kKnotInfoMaxKinks - 1) return;  // too many kinks for the record
        recorded[recordedCount++] = jcp;
      }
    }
    if (beg < 0) return;
  } else {
    Knot b = WalkKnotAt(knots, static_cast<quint64>(beg), nullptr);
    t = b.type;
    if (type != 0 && t != type) return;
  }

  uint32_t begCp;
  Knot b = WalkKnotAt(knots, static_cast<quint64>(beg), &begCp);
  info->entry = b;
  info->index = static_cast<uint32_t>(beg);
  info->structure = WalkStructure(t);
  info->cpFirst = begCp;
  info->kinks[0] = begCp;
  // The kinks were gathered last first, so they are reversed after the beg: gathered [m2, m1]
  // becomes kinks [beg, m1, m2].
  for (uint32_t r = 0; r < recordedCount; ++r) info->kinks[1 + r] = recorded[recordedCount - 1 - r];
  info->kinkCount = 1 + recordedCount;
  // This is the index in kinks of the kink the walk started from, which is 0 when the walk went
  // straight to the beg.
  info->kinkAtCp = recordedCount;

  // When the walk started on an end, that end is already the last kink gathered, and the knot
  // closes at cp.
  if (startedAtEnd) {
    info->cpLim = cp + 1;
    return;
  }
  int depth = 0;
  // Nested begs raise depth, and the first end at depth 0 closes the knot. A chapter beg, a mid of
  // another type, or a full kink array ends the scan, and so does reaching the table's end; all of
  // these give no knot.
  for (quint64 j = i + 1; j < n; ++j) {
    uint32_t jcp;
    Knot k = WalkKnotAt(knots, j, &jcp);
    if (k.kink == kKinkBeg) {
      if (k.type == kKnotChapter) break;
      ++depth;
    } else if (k.kink == kKinkEnd) {
      if (depth > 0) {
        --depth;
        continue;
      }
      if (info->kinkCount >= kKnotInfoMaxKinks) break;
      info->kinks[info->kinkCount++] = jcp;
      info->cpLim = jcp + 1;
      return;
    } else if (k.kink == kKinkMid && depth == 0) {
      if (k.type != t || info->kinkCount >= kKnotInfoMaxKinks) break;
      info->kinks[info->kinkCount++] = jcp;
    }
  }
  WalkSetNone(info, doc);
}

// Walks back from the knot's own beg with depth 1. Each end raises the depth, and the beg that
// brings it to 0 opens the outer knot. The walk forward then starts from the entry exactly at
// cpLim - 1, the knot's last kink. Index 0 has nothing before it, so it gives false.
bool WalkFindOuterKnot(const KnotInfo* info, DocRange* range) {
  if (!info || info->index == kQNNone || !info->doc) return false;
  QuintorDoc* doc = info->doc;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  const quint64 i = info->index;
  if (i == 0 || i >= n) return false;
  int depth = 1;
  qint64 beg = -1;
  for (qint64 j = static_cast<qint64>(i) - 1; j >= 0; --j) {
    Knot k = WalkKnotAt(knots, static_cast<quint64>(j), nullptr);
    if (k.kink == kKinkEnd) ++depth;
    if (k.kink == kKinkBeg && --depth == 0) {
      beg = j;
      break;
    }
  }
  if (beg < 0) return false;
  qint32 lastCp = 0;
  quint64 e = knots->indexOfCp(static_cast<qint32>(info->cpLim - 1), &lastCp);
  if (e >= n || static_cast<uint32_t>(lastCp) != info->cpLim - 1) return false;
  depth = 1;
  for (quint64 j = e + 1; j < n; ++j) {
    uint32_t jcp;
    Knot k = WalkKnotAt(knots, j, &jcp);
    if (k.kink == kKinkBeg) ++depth;
    if (k.kink == kKinkEnd && --depth == 0) {
      if (range) *range = DocRange{doc, static_cast<uint32_t>(knots->cpAtIndex(static_cast<quint64>(beg))), jcp + 1};
      return true;
    }
  }
  return false;
}

void ExpectSameInfo(const KnotInfo& a, const KnotInfo& b) {
  // Asserted first, so that two "no knot" answers stop here and other fields are never compared.
  ASSERT_EQ(a.index, b.index);
  if (a.index == kQNNone) return;
  EXPECT_EQ(a.cpFirst, b.cpFirst);
  EXPECT_EQ(a.cpLim, b.cpLim);
  EXPECT_EQ(a.entry.type, b.entry.type);
  EXPECT_EQ(a.structure, b.structure);
  // Asserted so that the loop below reads only kinks both records hold.
  ASSERT_EQ(a.kinkCount, b.kinkCount);
  EXPECT_EQ(a.kinkAtCp, b.kinkAtCp);
  for (uint32_t k = 0; k < a.kinkCount; ++k) EXPECT_EQ(a.kinks[k], b.kinks[k]);
}

// A knot table of n kinks, one every other cp: well nested mostly, with now and then a kink of
// any kind anywhere (damaged tables) and chapters among them.
void FillKnots(QuintorDoc* doc, std::mt19937& rnd, int n) {
  // Each kink is rolled out of 20. Rolls 0-4 give a beg of any type, rolls 5-9 end the innermost
  // open knot, and rolls 10-12 give one of its mids. Rolls 13-18 give a picture single. Roll 19
  // gives any kink of any type. With nothing open, rolls 5-12 fall through to a single or a random
  // kink.
  KXArrayCP* knots = doc->knots.get();
  knots->deleteAllEntries();
  std::vector<uint32_t> open;
  const uint32_t types[] = {kKnotList, kKnotTable, kKnotRow, kKnotLink, kKnotNote, kKnotChapter, kKnotPicture};
  for (int i = 0; i < n; ++i) {
    Knot k{};
    const uint32_t roll = rnd() % 20;
    if (roll < 5) {
      k.type = types[rnd() % 7];
      k.kink = kKinkBeg;
      open.push_back(k.type);
    } else if (roll < 10 && !open.empty()) {
      k.type = open.back();
      k.kink = kKinkEnd;
      open.pop_back();
    } else if (roll < 13 && !open.empty()) {
      k.type = open.back();
      k.kink = kKinkMid;
    } else if (roll < 19) {
      k.type = kKnotPicture;
      k.kink = kKinkSingle;
    } else {
      k.type = types[rnd() % 7];
      k.kink = rnd() % 4;
    }
    // Kinks sit at odd cps 1, 3, 5 and so on, so every even cp lies between two of them. With n =
    // 10, kinks sit at 1 to 19 and maxCp is 22.
    knots->insertEntry(&k, knots->count(), 2 * i + 1);
  }
  knots->setMaxCp(2 * n + 2);
}

void ExpectLookupsAsWalks(QuintorDoc* doc) {
  const uint32_t lim = static_cast<uint32_t>(doc->knots->maxCp());
  // Every cp up to maxCp inclusive is checked, unfiltered and with two type filters. The outer
  // knot is compared only for unfiltered hits.
  for (uint32_t cp = 0; cp <= lim; ++cp) {
    for (uint32_t type : {0u, uint32_t(kKnotList), uint32_t(kKnotRow)}) {
      SCOPED_TRACE(testing::Message() << "cp " << cp << " type " << type);
      KnotInfo fast, walk;
      FetchKnot(doc, cp, &fast, type);
      WalkFetchKnot(doc, cp, &walk, type);
      ExpectSameInfo(fast, walk);
      if (type == 0 && fast.index != kQNNone) {
        DocRange a{}, b{};
        const bool hasOuter = FindOuterKnot(&fast, &a);
        ASSERT_EQ(hasOuter, WalkFindOuterKnot(&walk, &b));
        if (hasOuter) {
          EXPECT_EQ(a.cpFirst, b.cpFirst);
          EXPECT_EQ(a.cpLim, b.cpLim);
        }
      }
    }
  }
}

class QNKnotsTest : public qntest::EngineTest {};

}  // namespace

TEST_F(QNKnotsTest, LookupsAnswerAsWalksAndFollowEveryChange) {
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  ASSERT_TRUE(doc);
  QuintorDoc* d = doc.get();
  // A fixed seed makes every round repeat exactly; tables grow from 10 to 127 kinks.
  std::mt19937 rnd(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    FillKnots(d, rnd, 10 + round * 3);
    ExpectLookupsAsWalks(d);
    KXArrayCP* knots = d->knots.get();
    // Each kind of change, then the look-ups again: none may answer from the old table.
    Knot k{};
    const quint64 at = rnd() % knots->count();
    knots->cpGetEntry(&k, at);
    // Adding 1 to 3 modulo 4 always gives a different kink: kink 2 becomes 3, 0 or 1.
    k.kink = (k.kink + 1 + rnd() % 3) % 4;
    knots->replaceEntryAtIndex(at, &k);
    ExpectLookupsAsWalks(d);
    knots->deleteEntryAtIndex(rnd() % knots->count());
    ExpectLookupsAsWalks(d);
    const quint64 to = rnd() % knots->count();
    k.type = kKnotList;
    k.kink = kKinkBeg;
    // An unmatched list beg goes in at one cp before the entry now at index to.
    knots->insertEntry(&k, to, knots->cpAtIndex(to) - 1);
    ExpectLookupsAsWalks(d);
    knots->deleteEntries(2, rnd() % (knots->count() - 2));
    ExpectLookupsAsWalks(d);
    // A failed ASSERT inside a helper only leaves that helper, so the rounds stop here.
    if (HasFatalFailure()) return;
  }
}

// Text deep in tables, rows and lists is shown unless some knot around the nest hides it: the
// walk out through the levels stops early only where no knot around can hide.
TEST(QNKnotsVisibility, TextInANestIsHiddenOnlyByAHidingKnotAroundIt) {
  const QString nest = QStringLiteral("{table{row {table{row {list a\n}|e\n}}|e\n}}");
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "in a tag" : "plain");
    // The same nest of two tables, rows and a list, either bare or wrapped in a tag.
    QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("x") + (tagged ? "{tag " + nest + "}" : nest) + "y\n");
    ASSERT_TRUE(doc);
    const QString text = RawTextString(doc.get(), 0, doc->cpMac);
    const auto a = uint32_t(text.indexOf(QLatin1Char('a')));
    const auto y = uint32_t(text.lastIndexOf(QLatin1Char('y')));
    // With no pane, the tagged nest hides "a" and the caret moves forward to "y", while the bare
    // nest leaves "a" as it is.
    EXPECT_EQ(VisibleCpCore(doc.get(), nullptr, a, true, true), tagged ? y : a);
  }
}
