#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

// What a file panel asked, as handed to an automatic responder.
struct KXFilePanelRequest {
  bool save = false;
  bool multiple = false;
  bool isSheet = false;
  bool directories = false;  // an open panel that chooses folders only
  QString message;
  QString directory;
  QString name;
  QStringList allowedTypes;  // extensions without the dot
};

// The open and save panels: the toolkit's own file dialog (so an accessory widget can be placed
// in it), run modally or as a sheet (window-modal) on a document window. Folders whose extension
// is one of the package extensions are chosen like files, as a library package is one item to
// the user. Where no person can answer (headless runs), a responder answers instead.
class KXFilePanel : public QFileDialog {
  Q_OBJECT
 public:
  using Responder = std::function<QStringList(const KXFilePanelRequest& request)>;  // empty: Cancel
  static void setResponder(Responder responder);
  static bool hasResponder();

  KXFilePanel(const KXFilePanelRequest& request, QWidget* parent = nullptr);

  // Places a widget below the dialog's own controls; the panel takes it over.
  void setAccessoryView(QWidget* accessory);
  QWidget* accessoryView() const { return m_accessory; }
  void setPackageExtensions(const QStringList& extensions) { m_packageExtensions = extensions; }
  // The save panel's delegate answers: the name the user confirmed goes through the name handler
  // before the panel adds an allowed extension to it, and the path about to be chosen through the
  // validator, which may refuse it (the panel then stays open).
  using NameHandler = std::function<QString(const QString& name, bool confirmed)>;
  using PathValidator = std::function<bool(const QString& path)>;
  void setNameHandler(NameHandler handler) { m_nameHandler = std::move(handler); }
  void setPathValidator(PathValidator validator) { m_pathValidator = std::move(validator); }
  const PathValidator& pathValidator() const { return m_pathValidator; }
  // The extensions offered and given to a name without one (a format accessory narrows them to
  // the chosen format).
  void setAllowedTypes(const QStringList& types);
  // Asks whether an existing file may be replaced (true for Replace); without one the panel asks
  // its own plain question. A caller that knows more about the file asks here, so the person is
  // asked once.
  using ReplaceQuestion = std::function<bool(const QString& path)>;
  void setReplaceQuestion(ReplaceQuestion question) { m_replaceQuestion = std::move(question); }
  // For the panel's own question: what replacing the item at the path does to it, told to the
  // person (empty: its current contents are overwritten).
  using ReplaceExplanation = std::function<QString(const QString& path)>;
  void setReplaceExplanation(ReplaceExplanation explanation) { m_replaceExplanation = std::move(explanation); }

  // The name in a save dialog's name field (the selected file's name when it has none), and
  // setting it with its first selectLength characters selected (format accessories keep the
  // name in step with the chosen type through these). A folder the user typed in front of the
  // name is not part of it and stays in the field.
  static QString nameFieldText(const QFileDialog* panel);
  static void setNameFieldText(QFileDialog* panel, const QString& name, qsizetype selectLength);

  const KXFilePanelRequest& request() const { return m_request; }
  // The chosen paths after OK.
  QStringList chosenPaths() const { return m_chosen; }

  // Modal run: the chosen paths, empty for Cancel.
  QStringList runModal();
  // Sheet on the host window; the handler gets the chosen paths (empty for Cancel). The panel
  // deletes itself afterwards.
  void beginSheet(QWidget* host, std::function<void(const QStringList& paths)> handler);

  void accept() override;
  void done(int result) override;

 private:
  // Ends a sheet: the handler gets the paths, then the panel goes.
  void finishSheet(const QStringList& paths, const std::function<void(const QStringList& paths)>& handler);
  bool isPackage(const QString& path) const;
  // A folder a save panel opens when it is chosen: not a package, nor one by the extension a
  // save name would get.
  bool opensAsFolder(const QString& path) const;
  // Answers through the responder when one is set (m_chosen gets the answer).
  bool answerFromResponder(bool sheet);
  QString withAllowedExtension(const QString& path) const;
  // The typed path after the delegate's name answer.
  QString withEnteredName(const QString& path) const;
  // The replace question about the item that would really be written over; true for Replace.
  bool confirmReplace(const QString& target) const;
  // Forgets a list selection outside the folder shown (left over from a path being typed).
  void dropSelectionNotShown();
  // What the name field names, as an absolute path ("~" is the home folder); empty when nothing.
  QString typedPath() const;
  // What pressing the save panel's button now does: open a folder, replace a package (a folder
  // that is one item), or something else the dialog names rightly itself.
  enum class SaveChoice { Other, OpenFolder, ReplacePackage };
  SaveChoice saveChoice() const;
  // Names the save panel's button after its choice, once the dialog has named it.
  void updateSaveButton();

  KXFilePanelRequest m_request;
  // The button's word for saving (the dialog reads its own label back from the button, which it
  // renames "Open" over a folder).
  const QString m_saveLabel = QStringLiteral("Save");
  QWidget* m_accessory = nullptr;
  QStringList m_packageExtensions;
  QStringList m_chosen;
  QString m_proposedName;  // the name the panel or its accessory last put into the name field
  NameHandler m_nameHandler;
  PathValidator m_pathValidator;
  ReplaceQuestion m_replaceQuestion;
  ReplaceExplanation m_replaceExplanation;
};
