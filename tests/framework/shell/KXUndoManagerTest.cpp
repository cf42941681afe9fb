#include "KXUndoManager.h"

#include <QAction>
#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <cctype>

#include <gtest/gtest.h>

namespace {

// A record's data: the numbers of the changes it holds (more than one after a merge).
struct NumberData : KXUndoData {
  QStringList changes;
};

int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Records change numbers; merges when the action is 7; refuses or fails on request.
struct FakeDelegate : KXUndoDelegate {
  int nextChange = 1;
  bool refuseNext = false;
  bool failNext = false;
  QStringList log;
  int freed = 0;
  int popped = 0;
  bool setUndoAction(qint32, qint32, std::unique_ptr<KXUndoData>& data, void*) override {
    if (refuseNext) {
      refuseNext = false;
      return false;
    }
    auto d = std::make_unique<NumberData>();
    d->changes << QString::number(nextChange++);
    data = std::move(d);
    return true;
  }
  bool undoOrRedo(qint32*, qint32, std::unique_ptr<KXUndoData>& data, bool isRedo) override {
    log << QStringLiteral("%1%2").arg(isRedo ? "r" : "u", static_cast<NumberData*>(data.get())->changes.join('+'));
    if (failNext) {
      failNext = false;
      return false;
    }
    return true;
  }
  QString undoActionName(qint32 descriptor, const KXUndoData* data) override {
    return QStringLiteral("D%1 #%2").arg(descriptor).arg(static_cast<const NumberData*>(data)->changes.join('+'));
  }
  bool coalesceUndoAction(qint32 action, qint32, KXUndoData* data, void*) override {
    if (action != 7) return false;
    static_cast<NumberData*>(data)->changes << QString::number(nextChange++);
    return true;
  }
  void freeUndoAction(qint32, qint32, std::unique_ptr<KXUndoData>& data, bool) override {
    ++freed;
    data.reset();
  }
  void didPopUndoAction(qint32, qint32, KXUndoData*) override { ++popped; }
};

// The history as text: each record's changes, the current one in brackets, then the beeps.
QString Describe(KXUndoManager& m) {
  QStringList parts;
  std::vector<QString> records;
  struct Collect : KXUndoDelegate {
    std::vector<QString>* out;
    bool setUndoAction(qint32, qint32, std::unique_ptr<KXUndoData>&, void*) override { return false; }
    bool undoOrRedo(qint32*, qint32, std::unique_ptr<KXUndoData>&, bool) override { return false; }
    QString undoActionName(qint32, const KXUndoData*) override { return {}; }
    void enumeratedUndoAction(qint32, qint32, KXUndoData* data, quint64) override {
      out->push_back(data ? static_cast<NumberData*>(data)->changes.join('+') : QString());
    }
  } collect;
  collect.out = &records;
  KXUndoDelegate* real = m.delegate();
  m.setDelegate(&collect);
  m.enumerate(false, 0);
  m.setDelegate(real);
  for (std::size_t i = 0; i < records.size(); ++i)
    parts << (i == m.currentEntry() ? QStringLiteral("[%1]").arg(records[i]) : records[i]);
  return parts.join(' ') + QStringLiteral(" | beeps %1").arg(g_beeps);
}

// Operations: "rA.D" records action A, descriptor D; "i" records with id 5, "n" with a fresh
// id; "u" undo, "d" redo, "p" popUndo, "s" suppressCoalescing, "k" killRedo, "c" clearUndo,
// "!" refuses the next fill, "x" fails the next undo or redo; "-D" drops every record with
// descriptor D wherever it stands.
struct Case {
  const char* name;
  std::uint32_t capacity;
  const char* ops;
  const char* expected;
};

const Case kCases[] = {
    {"capacity keeps the newest", 3, "r1.1 r1.2 r1.3 r1.4 r1.5", "3 4 [5] | beeps 0"},
    {"undo past the oldest beeps", 3, "r1.1 r1.2 r1.3 r1.4 r1.5 u u u u", "3 4 5 | beeps 1"},
    {"redo past the newest beeps", 3, "r1.1 u d d", "[1] | beeps 1"},
    {"recording after undo drops redo", 0, "r1.1 r1.2 r1.3 u u r1.4", "1 [4] | beeps 0"},
    {"same action and descriptor merge", 0, "r7.1 r7.1 r7.1", "[1+2+3] | beeps 0"},
    {"other descriptor does not merge", 0, "r7.1 r7.2", "1 [2] | beeps 0"},
    {"after undo no merge", 0, "r7.1 r7.1 u d r7.1", "1+2 [3] | beeps 0"},
    {"suppressed coalescing", 0, "r7.1 s r7.1", "1 [2] | beeps 0"},
    {"delegate refusing merge", 0, "r1.1 r1.1", "1 [2] | beeps 0"},
    {"same undo id records once", 0, "i i", "[1] | beeps 0"},
    {"fresh ids always record", 0, "n n", "1 [2] | beeps 0"},
    {"pop withdraws the new record", 0, "r1.1 r1.2 p", "[1] | beeps 0"},
    {"pop after undo does nothing", 0, "r1.1 r1.2 u p", "[1] 2 | beeps 0"},
    {"refused fill clears history", 0, "r1.1 r1.2 ! r1.3", " | beeps 0"},
    {"failed undo clears history", 0, "r1.1 r1.2 x u", " | beeps 0"},
    {"failed redo clears history", 0, "r1.1 u x d", " | beeps 0"},
    {"kill redo", 0, "r1.1 r1.2 r1.3 u u k", "[1] | beeps 0"},
    {"clear", 3, "r1.1 r1.2 c u", " | beeps 1"},
    {"undo before any record is silent", 3, "u d", " | beeps 0"},
    {"dropped records leave both sides", 0, "r1.1 r1.2 r1.3 r1.2 r1.4 u u -2", "1 [3] 5 | beeps 0"},
    {"redo after a drop takes the next kept", 0, "r1.1 r1.2 r1.3 r1.2 r1.4 u u -2 d", "1 3 [5] | beeps 0"},
    {"dropping the current one", 0, "r1.1 r1.2 -2 u", "1 | beeps 0"},
    {"dropping every undoable one", 0, "r1.2 r1.3 u -2 d", "[2] | beeps 0"},
    {"nothing joins after a drop", 0, "r7.1 r1.2 -2 r7.1", "1 [3] | beeps 0"},
};

// Performs the operations (see Case) on the manager.
void RunOperations(KXUndoManager& m, FakeDelegate& delegate, const char* ops) {
  for (const QString& op : QString::fromLatin1(ops).split(' ', Qt::SkipEmptyParts)) {
    switch (op[0].toLatin1()) {
      case 'r': {
        const QStringList ad = op.mid(1).split('.');
        m.setUndoAction(ad[0].toInt(), ad[1].toInt());
        break;
      }
      case 'i':
        m.setUndoID(5, 1, 1);
        break;
      case 'n':
        m.setUndoID(KXUndoManager::kNewUndoID, 1, 1);
        break;
      case 'u':
        m.undo();
        break;
      case 'd':
        m.redo();
        break;
      case 'p':
        m.popUndo();
        break;
      case 's':
        m.suppressCoalescing();
        break;
      case 'k':
        m.killRedo();
        break;
      case 'c':
        m.clearUndo();
        break;
      case '!':
        delegate.refuseNext = true;
        break;
      case 'x':
        delegate.failNext = true;
        break;
      case '-': {
        const int descriptor = op.mid(1).toInt();
        m.dropEntries([descriptor](qint32, qint32 d, KXUndoData*) { return d == descriptor; });
        break;
      }
    }
  }
}

// A manager on a fake delegate, with the case's capacity, after the case's operations.
struct CaseRun {
  FakeDelegate delegate;  // outlives the manager, which frees its records through it
  KXUndoManager m;
  explicit CaseRun(const Case& c) {
    m.beep = CountBeep;
    m.setDelegate(&delegate);
    m.setCapacity(c.capacity);
    m.setBufferSize(48);
    RunOperations(m, delegate, c.ops);
  }
};

std::string UndoCaseName(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p) n += std::isalnum(*p) ? *p : '_';
  return n;
}

class UndoManagerCases : public ::testing::TestWithParam<Case> {};

TEST_P(UndoManagerCases, HistoryAfterOperations) {
  const Case& c = GetParam();
  g_beeps = 0;
  CaseRun run(c);
  EXPECT_EQ(Describe(run.m), QString::fromLatin1(c.expected)) << c.ops;
}

INSTANTIATE_TEST_SUITE_P(KXUndoManager, UndoManagerCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return UndoCaseName(info.param.name); });

// A command that found it changed nothing withdraws the record it took, and the delegate puts
// back what the record kept (the unsaved mark). A change that joined the current record, merged
// or as a later step of one operation, leaves that record and its state alone: it holds the
// changes before it.
TEST(KXUndoManager, PopWithdrawsOnlyARecordTheLastChangeTook) {
  const struct {
    const char* ops;
    const char* history;
    int popped;
  } cases[] = {
      {"r1.1 r7.1 p", "[1] | beeps 0", 1},
      {"r1.1 r7.1 r7.1 p", "1 [2+3] | beeps 0", 0},
      {"r1.1 r7.1 r7.1 p p", "1 [2+3] | beeps 0", 0},
      {"r7.1 r7.1 s r7.1 p", "[1+2] | beeps 0", 1},
      {"r7.1 r7.1 r7.2 p", "[1+2] | beeps 0", 1},
      {"i i p", "[1] | beeps 0", 0},
      {"i n p", "[1] | beeps 0", 1},
      // A change after an undo that finds it changed nothing leaves Redo as it was.
      {"r1.1 r1.2 u r1.3 p", "[1] 2 | beeps 0", 1},
      {"r1.1 u r1.2 p", "1 | beeps 0", 1},
      {"r1.1 r1.2 r1.3 u u r1.4 p d d", "1 2 [3] | beeps 0", 1},
      {"r1.1 r1.2 r1.3 r1.4 u u r1.5 p d", "1 2 [3] 4 | beeps 0", 1},
      // A change that stands ends Redo, whatever comes after it.
      {"r1.1 r1.2 u r1.3 u", "[1] 3 | beeps 0", 0},
      {"r1.1 r1.2 u r1.3 r1.4 p", "1 [3] | beeps 0", 1},
      {"r1.1 r1.2 u r1.3 k p", "[1] | beeps 0", 1},
      // Nor does it let the next change join the record an undo left current.
      {"r7.1 r7.2 u r1.3 p r7.1", "1 [4] | beeps 0", 1},
  };
  for (const auto& c : cases) {
    g_beeps = 0;
    CaseRun run({"", 0, c.ops, ""});
    EXPECT_EQ(Describe(run.m), QString::fromLatin1(c.history)) << c.ops;
    EXPECT_EQ(run.delegate.popped, c.popped) << c.ops;
  }
}

// The record Undo and the record Redo would take now, each with its action, descriptor and
// changes ("-" when there is none): a command that must check the step before it runs (a photo's
// effects while its file is written) asks about the step on its own side, whatever the other
// side holds.
QString DescribeNextSteps(KXUndoManager& m) {
  QStringList sides;
  for (const bool redo : {false, true}) {
    qint32 action = -1, descriptor = -1;
    const auto* data = static_cast<const NumberData*>(m.dataForNextStep(redo, &action, &descriptor));
    sides << QStringLiteral("%1 %2").arg(
        redo ? "redo" : "undo",
        data ? QStringLiteral("A%1 D%2 #%3").arg(action).arg(descriptor).arg(data->changes.join('+'))
             : QStringLiteral("-"));
  }
  return sides.join(QStringLiteral(", "));
}

const Case kNextStepCases[] = {
    {"nothing recorded", 0, "", "undo -, redo -"},
    {"after recording only undo", 0, "r1.1 r2.2", "undo A2 D2 #2, redo -"},
    {"after an undo each side its own", 0, "r1.1 r2.2 u", "undo A1 D1 #1, redo A2 D2 #2"},
    {"after two undos", 0, "r1.1 r2.2 r3.3 u u", "undo A1 D1 #1, redo A2 D2 #2"},
    {"everything undone only redo", 0, "r1.1 r2.2 u u", "undo -, redo A1 D1 #1"},
    {"after a redo", 0, "r1.1 r2.2 r3.3 u u d", "undo A2 D2 #2, redo A3 D3 #3"},
    {"a merged record", 0, "r7.1 r7.1 r2.2 u", "undo A7 D1 #1+2, redo A2 D2 #3"},
    {"after a drop", 0, "r1.1 r1.2 r1.3 r1.2 r1.4 u u -2", "undo A1 D3 #3, redo A1 D4 #5"},
    {"the oldest rotated out", 3, "r1.1 r1.2 r1.3 r1.4 r1.5 u", "undo A1 D4 #4, redo A1 D5 #5"},
    {"after kill redo", 0, "r1.1 r2.2 u k", "undo A1 D1 #1, redo -"},
    {"after clear", 0, "r1.1 r2.2 u c", "undo -, redo -"},
};

class UndoManagerNextStepCases : public ::testing::TestWithParam<Case> {};

TEST_P(UndoManagerNextStepCases, EachSideNamesItsOwnRecord) {
  const Case& c = GetParam();
  CaseRun run(c);
  EXPECT_EQ(DescribeNextSteps(run.m), QString::fromLatin1(c.expected)) << c.ops;
}

INSTANTIATE_TEST_SUITE_P(KXUndoManager, UndoManagerNextStepCases, ::testing::ValuesIn(kNextStepCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return UndoCaseName(info.param.name); });

TEST(KXUndoManager, NothingIsRecordedWithoutDelegateOrBufferSize) {
  FakeDelegate delegate;
  KXUndoManager m;
  EXPECT_FALSE(m.setUndoAction(1, 1));
  m.setDelegate(&delegate);
  EXPECT_FALSE(m.setUndoAction(1, 1));
  m.setBufferSize(48);
  EXPECT_TRUE(m.setUndoAction(1, 1));
}

TEST(KXUndoManager, UnboundedHistoryStartsWith25SlotsAndGrowsByOne) {
  FakeDelegate delegate;
  KXUndoManager m;
  m.setDelegate(&delegate);
  m.setBufferSize(48);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(m.setUndoAction(1, i));
  EXPECT_EQ(m.slotCount(), 25u);
  ASSERT_TRUE(m.setUndoAction(1, 99));
  EXPECT_EQ(m.slotCount(), 26u);
  EXPECT_EQ(m.inUseCount(), 26u);
}

TEST(KXUndoManager, RotatedOutRecordsAreFreedAndDestructionFreesTheRest) {
  FakeDelegate delegate;
  {
    KXUndoManager m;
    m.setDelegate(&delegate);
    m.setCapacity(3);
    m.setBufferSize(48);
    for (int i = 0; i < 5; ++i) m.setUndoAction(1, i);
    EXPECT_EQ(delegate.freed, 2);
  }
  EXPECT_EQ(delegate.freed, 5);
}

// A change made while an undo runs is part of that undo: refused, and the history untouched.
TEST(KXUndoManager, RegistrationDuringUndoIsRefusedUntouched) {
  struct Reentrant : FakeDelegate {
    KXUndoManager* m = nullptr;
    bool inner = true;
    bool undoOrRedo(qint32* a, qint32 d, std::unique_ptr<KXUndoData>& data, bool isRedo) override {
      inner = m->setUndoAction(1, 1);
      return FakeDelegate::undoOrRedo(a, d, data, isRedo);
    }
  } delegate;
  g_beeps = 0;
  KXUndoManager m;
  delegate.m = &m;
  m.setDelegate(&delegate);
  m.setBufferSize(48);
  m.setUndoAction(1, 1);
  m.setUndoAction(1, 2);
  m.undo();
  EXPECT_FALSE(delegate.inner);
  EXPECT_EQ(Describe(m), QStringLiteral("[1] 2 | beeps 0"));
}

TEST(KXUndoManager, MenuTitlesAndModalWindows) {
  FakeDelegate delegate;
  KXUndoManager m;
  m.setDelegate(&delegate);
  m.setBufferSize(48);
  QAction undoItem(QStringLiteral("x"));
  undoItem.setObjectName(QStringLiteral("undoEdit:"));
  QAction redoItem(QStringLiteral("x"));
  redoItem.setObjectName(QStringLiteral("redoEdit:"));
  EXPECT_FALSE(m.validateMenuItem(&undoItem));
  EXPECT_EQ(undoItem.text(), QStringLiteral("Undo"));
  EXPECT_FALSE(m.validateMenuItem(&redoItem));
  EXPECT_EQ(redoItem.text(), QStringLiteral("Redo"));

  m.setUndoAction(1, 4);
  m.setUndoAction(1, 6);
  m.undo();
  EXPECT_TRUE(m.validateMenuItem(&undoItem));
  EXPECT_EQ(undoItem.text(), QStringLiteral("Undo D4 #1"));
  EXPECT_TRUE(m.validateMenuItem(&redoItem));
  EXPECT_EQ(redoItem.text(), QStringLiteral("Redo D6 #2"));

  QDialog dialog;
  bool enabledWhileModal = true;
  QString titleWhileModal;
  QTimer::singleShot(0, &dialog, [&] {
    enabledWhileModal = m.validateState(true, &titleWhileModal);
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(enabledWhileModal);
  EXPECT_EQ(titleWhileModal, QStringLiteral("Undo D4 #1"));
}

TEST(KXUndoManager, CurrentDataOnlyRightAfterRecording) {
  FakeDelegate delegate;
  KXUndoManager m;
  m.setDelegate(&delegate);
  m.setBufferSize(48);
  m.setUndoAction(2, 3);
  m.setUndoAction(4, 5);
  qint32 a = 0, d = 0;
  ASSERT_NE(m.dataForCurrentUndoAction(&a, &d), nullptr);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(d, 5);
  ASSERT_NE(m.dataForPreviousUndoAction(&a, &d), nullptr);
  EXPECT_EQ(a, 2);
  m.updateCurrentDescriptor(9);
  m.dataForCurrentUndoAction(&a, &d);
  EXPECT_EQ(d, 9);
  m.undo();
  EXPECT_EQ(m.dataForCurrentUndoAction(), nullptr);
}

}  // namespace
