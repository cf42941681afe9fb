#include "KXAlert.h"
#include "KXFilePanel.h"
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

static KXFilePanelRequest librarySaveRequest(const QString& folder) {
  KXFilePanelRequest request;
  request.save = true;
  request.directory = folder;
  request.allowedTypes = {QStringLiteral("ZVphoto")};
  return request;
}

// A save name without the library extension gets it; the item that would then be replaced is
// the one with the extension, and that is what the user must be asked about.
TEST(KXFilePanel, SaveAsksAboutTheFileTheExtensionLeadsTo) {
  zvtest::ScopedHome home;
  const QString folder = home.path() + QStringLiteral("/place");
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/Trip.old.ZVphoto"), "someone's file"));

  QStringList asked;
  int answer = 1;  // Cancel
  KXAlert::setResponder([&](const KXAlertRequest& r, bool*) {
    asked << r.message;
    return answer;
  });

  for (int run = 0; run < 2; ++run) {
    KXFilePanel panel(librarySaveRequest(folder));
    panel.selectFile(QStringLiteral("Trip.old"));
    panel.accept();
    ASSERT_EQ(asked.size(), run + 1);
    EXPECT_TRUE(asked.last().contains(QStringLiteral("Trip.old.ZVphoto"))) << asked.last().toStdString();
    if (run == 0) {
      EXPECT_NE(panel.result(), QDialog::Accepted);  // Cancel keeps the panel up, nothing chosen
      EXPECT_TRUE(panel.chosenPaths().isEmpty());
      answer = 0;  // Replace next time
    } else {
      EXPECT_EQ(panel.result(), QDialog::Accepted);
      EXPECT_EQ(panel.chosenPaths(), QStringList{folder + QStringLiteral("/Trip.old.ZVphoto")});
    }
  }

  // Nothing in the way: no question at all.
  asked.clear();
  KXFilePanel panel(librarySaveRequest(folder));
  panel.selectFile(QStringLiteral("Fresh"));
  panel.accept();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(panel.chosenPaths(), QStringList{folder + QStringLiteral("/Fresh.ZVphoto")});
  KXAlert::setResponder(nullptr);
}
