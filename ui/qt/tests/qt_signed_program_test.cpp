// The wizard programs with a trusted key built in, as a user runs them: a package signed with
// that key is shown with its signer and updates the device; an altered one is refused in the
// wizard's message box before any page, and the device is never looked for.

#include <QApplication>
#include <QtTest/QtTest>

#include "signature/tests/signed_cases.h"
#include "tests/support/temp_dir.h"
#include "ui/qt/tests/program_child.h"

namespace updater::ui::qt {

using testing::SignedCase;

class QtSignedProgramTest : public QObject {
    Q_OBJECT

  private:
    static const SignedCase& CaseNamed(const std::string& name) {
        for (const SignedCase& c : testing::SignedCases()) {
            if (c.name == name)
                return c;
        }
        throw std::logic_error(name);
    }

  private slots:
    void programs_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("update") << "update";
        QTest::newRow("update_direct") << "update_direct";
    }

    void signedPackageShowsItsSignerAndUpdates_data() { programs_data(); }
    void signedPackageShowsItsSignerAndUpdates() {
        QFETCH(QString, program);
        const testing::TempDir dir;
        testing::PrepareCase(CaseNamed("good legacy"), dir.path());
        const auto run = scripted::RunChild(program, QString::fromStdString(dir.path().string()),
                                            "yes", 1, "emulator");
        QVERIFY2(run.finished, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.Boxes().isEmpty());
        const QStringList readme = run.Texts("readme");
        QCOMPARE(readme.size(), 1);
        const QString signer =
            QString::fromStdString("\nSigned with the trusted key " +
                                   testing::FixtureKeyId("trusted") + ": V1.2 for model X\n");
        QVERIFY2(readme[0].endsWith(signer), qPrintable(readme[0]));
        QCOMPARE(run.Statuses().size(), 1);
        // The update's row names the key that vouched for the package.
        const auto rows = scripted::ChildRows(QString::fromStdString(dir.path().string()));
        QCOMPARE(rows.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(rows[0].signerKeyId),
                 QString::fromStdString(testing::FixtureKeyId("trusted")));
    }

    void alteredPackageIsRefusedBeforeAnyPage_data() { programs_data(); }
    void alteredPackageIsRefusedBeforeAnyPage() {
        QFETCH(QString, program);
        const testing::TempDir dir;
        const SignedCase& altered = CaseNamed("package byte, prehashed");
        const auto prepared = testing::PrepareCase(altered, dir.path());
        const auto run = scripted::RunChild(program, QString::fromStdString(dir.path().string()),
                                            "yes", 1, "emulator");
        QVERIFY2(run.finished, qPrintable(run.errors));
        QCOMPARE(run.exitCode, 1);
        const QString refusal = QString::fromStdString(testing::ExpectedRefusal(altered, prepared));
        QCOMPARE(run.Boxes(), QStringList{refusal});
        QVERIFY(run.Pages().empty());
        // The box of every package load message (captioned with the program's file name, here
        // this test program's), and the device never looked for.
        const auto message = std::find_if(run.trace.begin(), run.trace.end(),
                                          [](const auto& e) { return e["event"] == "message"; });
        QVERIFY(message != run.trace.end());
        QCOMPARE(QString::fromStdString((*message)["caption"].get<std::string>()),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(std::none_of(run.trace.begin(), run.trace.end(), [](const auto& event) {
            return event["event"] == "open" || event["event"] == "report";
        }));
    }
};

}  // namespace updater::ui::qt

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--program")
        return updater::ui::qt::scripted::RunProgramChild(argc, argv);
    QApplication application(argc, argv);
    updater::ui::qt::QtSignedProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_signed_program_test.moc"
