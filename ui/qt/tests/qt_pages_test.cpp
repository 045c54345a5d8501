/*
 * Tests the Qt pages in two ways. In-process tests build one page on a test WizardSession whose
 * link is attached to an emulator bus, with the package loaded in init. They open the page through
 * OpenPage, wait on its widgets, and end by clearing the services' current page. Whole-program
 * tests run this executable as a child through scripted::RunChild, then check its JSON lines, exit
 * status, trace events and history rows. init and cleanup make and drop the fixture around each
 * test, and main sends --program runs to the child instead of the test runner.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "app/clock/virtual_clock.h"
#include "app/program_name.h"
#include "device/hid_link.h"
#include "device/identify.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/emulated_hub.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "engine/continuous_poll.h"
#include "engine/engine_messages.h"
#include "engine/package_load_report.h"
#include "package/package_loader.h"
#include "package/package_writer.h"
#include "package/readme_file.h"
#include "package/sha256.h"
#include "tests/support/package_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/page_messages.h"
#include "ui/progress_page.h"
#include "ui/qt/qt_page_runner.h"
#include "ui/qt/tests/program_child.h"
#include "ui/start_page.h"
#include "ui/welcome_page.h"
#include "ui/wizard.h"
#include "ui/wizard_session.h"

namespace updater::ui::qt {

// The Qt pages on an emulated device. The update's own waits run on a virtual clock; the
// page timers run in real time and the test waits on what the pages show.
class QtPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void wholeUpdateFillsTheBarAndReportsSuccess_data();
    void wholeUpdateFillsTheBarAndReportsSuccess();
    void startWithoutADeviceShowsTheProgramsBox_data();
    void startWithoutADeviceShowsTheProgramsBox();
    void welcomePageShowsTheReadme_data();
    void welcomePageShowsTheReadme();
    void sameVersionAnsweredYesUpdatesTheDevice_data();
    void sameVersionAnsweredYesUpdatesTheDevice();
    void continuousModeHandsOverToOnePageAfterAnother();
    void theWholeHintFitsItsControl_data();
    void theWholeHintFitsItsControl();
    void quitEndsThePageCleanlyInEveryPhase_data();
    void quitEndsThePageCleanlyInEveryPhase();
    void loadFailureEndsTheProgramBeforeAnyPage_data();
    void loadFailureEndsTheProgramBeforeAnyPage();
    void thePackageComesFromBesideTheProgramTheCommandLineOrTheChooser_data();
    void thePackageComesFromBesideTheProgramTheCommandLineOrTheChooser();
    void aTraceNamingThePackageOrReadmeIsRefused_data();
    void aTraceNamingThePackageOrReadmeIsRefused();
    void helpVersionAndUsageErrors_data();
    void helpVersionAndUsageErrors();
    void testHooksAreRefusedWithTheSystemsDevice_data();
    void testHooksAreRefusedWithTheSystemsDevice();
    void sameVersionAnsweredNoEndsTheProgramSilently_data();
    void sameVersionAnsweredNoEndsTheProgramSilently();
    void theExampleReadmeFitsTheWelcomeBox();
    void wholeProgramRunUpdatesEveryDevice_data();
    void wholeProgramRunUpdatesEveryDevice();
    void aRecordThatCannotBeKeptEndsTheProgramBeforeAnyPage_data();
    void aRecordThatCannotBeKeptEndsTheProgramBeforeAnyPage();

  private:
    // The pages' context on the test's wizard session; a normal-mode cycle when none began.
    PageContext Context(Variant variant, PackagePaths files = {});
    // Begins the session's cycle in continuous or normal mode. Context begins a normal cycle only
    // when none has begun, so a test that wants continuous mode calls this before Context.
    void BeginCycle(bool continuous) { wizard_->cycle.Begin(wizard_->session, continuous); }
    // Whether `device` holds the program area of the loaded package.
    bool HoldsProgram(const emu::EmulatedDevice& device) const;
    // A device that reports the loaded package's own version.
    emu::DeviceConfig SameVersionConfig() const;
    // The package file in a fresh directory, for a run of the whole program, with `readme`
    // beside it unless that is empty.
    std::unique_ptr<testing::TempDir> PackageDirectory(const std::string& readme = {}) const;

    // The virtual clock for the update's waits; scope_ keeps it in force until cleanup resets the
    // scope.
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<ScopedClock> scope_;
    std::unique_ptr<testing::TempDir> dir_;
    std::shared_ptr<emu::EmulatorBus> bus_;
    std::unique_ptr<emu::EmulatorBackend> backend_;
    // Attached together with the backend to the wizard's link in init.
    ProcessLocalMarkers markers_;
    std::unique_ptr<QtWindowServices> services_;
    std::unique_ptr<WizardSession> wizard_;
    // The built package image. Every package file these tests write is encoded from it, and
    // HoldsProgram compares device flash against it.
    std::vector<std::uint8_t> image_;
};

PageContext QtPagesTest::Context(Variant variant, PackagePaths files) {
    if (wizard_->cycle.get() == nullptr)
        BeginCycle(false);
    return {*services_,    variant,          std::move(files), wizard_->package,
            wizard_->link, wizard_->session, wizard_->cycle};
}

void QtPagesTest::init() {
    wizard_ = std::make_unique<WizardSession>();
    clock_ = std::make_unique<VirtualClock>(100000);
    scope_ = std::make_unique<ScopedClock>(*clock_);
    dir_ = std::make_unique<testing::TempDir>();
    image_ = BuildPackageImage(testing::MakeRecipe(8192, 4096));
    KeyBlock key{};
    const auto file = EncodePackageFile(image_, key);
    const std::string path = dir_->Write(kPackageFileName, file);
    // The in-process tests run without a trace sink.
    services_ = std::make_unique<QtWindowServices>(nullptr);
    // init fails the test if the package does not load or its load report fails.
    QVERIFY(ReportPackageLoad(*services_, LoadPackage(wizard_->package, PackagePaths{path, {}}),
                              wizard_->package));
    bus_ = std::make_shared<emu::EmulatorBus>();
    backend_ = std::make_unique<emu::EmulatorBackend>(bus_);
    // The link reaches devices through the backend, so the devices plugged into bus_ are the ones
    // the pages find.
    wizard_->link.Attach(backend_.get(), &markers_);
}

void QtPagesTest::cleanup() {
    // The link is closed and detached from the backend and markers before the services and wizard
    // are dropped; the next init makes a new backend for it.
    wizard_->link.Close();
    wizard_->link.Attach(nullptr, nullptr);
    services_.reset();
    scope_.reset();
    wizard_.reset();
}

void QtPagesTest::wholeUpdateFillsTheBarAndReportsSuccess_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("update_direct") << static_cast<int>(Variant::Direct);
    QTest::newRow("update") << static_cast<int>(Variant::Update);
}

void QtPagesTest::wholeUpdateFillsTheBarAndReportsSuccess() {
    QFETCH(int, variant);
    const auto device = std::make_shared<emu::EmulatedDevice>();
    bus_->Plug(device);
    PageContext context = Context(static_cast<Variant>(variant));
    ProgressDlg page(context);
    PageWindow window(page);
    // OpenPage makes the services address this window and runs the page's initialisation, which
    // starts the update on the plugged device.
    QVERIFY(OpenPage(*services_, window));
    auto* bar = qobject_cast<QProgressBar*>(window.Control(kIdProgressBar));
    auto* status = qobject_cast<QLabel*>(window.Control(kIdStatus));
    QVERIFY(bar != nullptr && status != nullptr);
    // The bar's range is 0 to 100 from the start.
    QCOMPARE(bar->maximum(), 100);
    // Context began a normal-mode cycle, and in normal mode Other device is hidden.
    QVERIFY(window.Control(kIdOtherDevice)->isHidden());

    // qWaitFor keeps the event loop running while it polls the label, for up to 30 seconds of real
    // time.
    QVERIFY(QTest::qWaitFor([&] { return status->text() == "Updata success !"; }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return bar->value() == 100; }, 10000));
    // The worker may still wait for this thread: wait with the event loop running.
    QVERIFY(QTest::qWaitFor([&] { return page.engine().workerDone(); }, 10000));
    // The header, parsed from the first kPackageHeaderSize bytes of the image, gives the program
    // area's offset, size and address.
    const auto header = PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image_.data(), kPackageHeaderSize));
    const auto& flash = device->flash();
    // The image's program area must equal the device's flash at the program address less
    // 0x40000000.
    QVERIFY(std::equal(image_.begin() + header.programOffset,
                       image_.begin() + header.programOffset + header.programSize,
                       flash.begin() + (header.programAddress - 0x40000000)));
    QCOMPARE(device->counters().protocolErrors, std::uint64_t{0});

    // With the worker done, clicking Quit ends the run at once.
    QTest::mouseClick(window.Control(kIdCancel), Qt::LeftButton);
    QVERIFY(window.runEnded());
    // Clears the services' page before the window and the page go out of scope.
    services_->SetCurrentPage(nullptr);
}

void QtPagesTest::startWithoutADeviceShowsTheProgramsBox_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("ownedByThePage");
    // update's box carries its own caption and no owner; update_direct's carries the program name
    // and belongs to the page.
    QTest::newRow("update") << static_cast<int>(Variant::Update) << "Alarm" << false;
    QTest::newRow("update_direct")
        << static_cast<int>(Variant::Direct) << QString::fromStdString(ProgramName()) << true;
}

void QtPagesTest::startWithoutADeviceShowsTheProgramsBox() {
    QFETCH(int, variant);
    QFETCH(QString, caption);
    QFETCH(bool, ownedByThePage);
    PageContext context = Context(static_cast<Variant>(variant));
    StartDlg page(context);
    PageWindow window(page);
    QVERIFY(OpenPage(*services_, window));

    bool seen = false;
    // The check runs from a zero-delay timer, because OnCommand below shows the box and does not
    // return until the box closes.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(QTest::qWaitFor(
            [] {
                // Waits until a modal box is active or any top-level widget exists; the loop below
                // then looks for the visible box.
                return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr ||
                       !QApplication::topLevelWidgets().isEmpty();
            },
            5000));
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            seen = true;
            QCOMPARE(box->windowTitle(), caption);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            // The box's parent is the page window only when the page owns the box.
            QCOMPARE(box->parentWidget() == &window, ownedByThePage);
            // The start page stays usable only while a box without owner shows.
            QCOMPARE(window.isEnabled() && !QApplication::activeModalWidget(), !ownedByThePage);
            // Pressing OK closes the box, which lets OnCommand return.
            box->button(QMessageBox::Ok)->click();
        }
    });
    page.OnCommand(kIdOk);
    QVERIFY(seen);
    // With no device plugged, the start page stays up after the box.
    QVERIFY(!page.ended());
    services_->SetCurrentPage(nullptr);
}

bool QtPagesTest::HoldsProgram(const emu::EmulatedDevice& device) const {
    const auto header = PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image_.data(), kPackageHeaderSize));
    const auto& flash = device.flash();
    // The same comparison as in wholeUpdateFillsTheBarAndReportsSuccess, for any device.
    return std::equal(image_.begin() + header.programOffset,
                      image_.begin() + header.programOffset + header.programSize,
                      flash.begin() + (header.programAddress - 0x40000000));
}

emu::DeviceConfig QtPagesTest::SameVersionConfig() const {
    emu::DeviceConfig config;
    // Only the config's version length is copied, so the device reports the package's version with
    // 'P' as its first character. The tests that use it expect the same-version question.
    std::copy_n(wizard_->package.version.begin(), config.version.size(), config.version.begin());
    config.version[0] = 'P';
    return config;
}

std::unique_ptr<testing::TempDir> QtPagesTest::PackageDirectory(const std::string& readme) const {
    auto dir = std::make_unique<testing::TempDir>();
    KeyBlock key{};
    dir->Write(kPackageFileName, EncodePackageFile(image_, key));
    // An empty readme writes no file, so the program runs with only the package beside it.
    if (!readme.empty())
        dir->Write(kReadmeFileName, readme);
    return dir;
}

void QtPagesTest::welcomePageShowsTheReadme_data() {
    QTest::addColumn<bool>("withReadme");
    QTest::addColumn<QString>("readme");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("size");  // the file made that long (sparse); 0: as written
    // Every expected text begins with three newlines. A readme's lines follow with \r\n turned
    // into \n and a final newline added; for example, "last line" without a line end is shown
    // followed by one.
    QTest::newRow("no readme") << false << QString() << QString("\n\n\n") << qint64{0};
    QTest::newRow("lines of both ends, the last without one")
        << true << QString("First line\r\nsecond line\nlast line")
        << QString("\n\n\nFirst line\nsecond line\nlast line\n") << qint64{0};
    // A file one byte over kMaxReadmeBytes shows only kReadmeTooLargeLine after the three
    // newlines.
    QTest::newRow("too large to show")
        << true << QString("x") << QString("\n\n\n%1\n").arg(kReadmeTooLargeLine)
        << static_cast<qint64>(kMaxReadmeBytes + 1);
}

void QtPagesTest::welcomePageShowsTheReadme() {
    QFETCH(bool, withReadme);
    QFETCH(QString, readme);
    QFETCH(QString, shown);
    QFETCH(qint64, size);
    // A fresh package, so that the check below shows that the welcome page loaded it.
    wizard_->package = UpdatePackage{};
    const testing::TempDir dir;
    KeyBlock key{};
    const std::string package = dir.Write(kPackageFileName, EncodePackageFile(image_, key));
    if (withReadme)
        dir.Write("readme.txt", readme.toStdString());
    // resize_file extends the one-byte readme to the requested size; the added bytes read as
    // zeros.
    if (size != 0)
        std::filesystem::resize_file(dir.File("readme.txt"), static_cast<std::uintmax_t>(size));
    // The readme path is passed whether or not that file was written.
    PageContext context = Context(Variant::Update, {package, dir.File("readme.txt")});
    WelcomeDlg page(context);
    PageWindow window(page);
    QVERIFY(OpenPage(*services_, window));
    QVERIFY(window.isVisible());
    auto* edit = qobject_cast<QPlainTextEdit*>(window.Control(kIdReadme));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->toPlainText(), shown);
    QVERIFY(edit->isReadOnly());
    QVERIFY(qobject_cast<QPushButton*>(window.Control(kIdOk))->isDefault());
    // The package is loaded behind the page.
    QCOMPARE(wizard_->package.packageLength, static_cast<std::uint32_t>(image_.size()));

    // Escape ends the run and hides the window, and the page offers no next page.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.runEnded());
    QVERIFY(!window.isVisible());
    QVERIFY(page.TakeNext() == nullptr);
    services_->SetCurrentPage(nullptr);
}

void QtPagesTest::sameVersionAnsweredYesUpdatesTheDevice_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("questions");
    // update identifies a steady device three times in its handshake, then once in the update.
    QTest::newRow("update") << static_cast<int>(Variant::Update) << 4;
    QTest::newRow("update_direct") << static_cast<int>(Variant::Direct) << 1;
}

void QtPagesTest::sameVersionAnsweredYesUpdatesTheDevice() {
    QFETCH(int, variant);
    QFETCH(int, questions);
    QStringList asked;
    // Answers Yes to each question and collects its text, so the test can count how often the
    // same-version question came.
    scripted::BoxAnswerer answerer(scripted::Answer::Yes, [&](const QString& text, bool question) {
        if (question)
            asked << text;
    });
    // Installed on the application, it sees the Show event of every message box.
    qApp->installEventFilter(&answerer);
    const auto device = std::make_shared<emu::EmulatedDevice>(SameVersionConfig());
    bus_->Plug(device);
    PageContext context = Context(static_cast<Variant>(variant));
    ProgressDlg page(context);
    PageWindow window(page);
    QVERIFY(OpenPage(*services_, window));
    auto* status = qobject_cast<QLabel*>(window.Control(kIdStatus));

    QVERIFY(QTest::qWaitFor([&] { return page.engine().workerDone(); }, 60000));
    // Removed before the answerer, a local, goes out of scope.
    qApp->removeEventFilter(&answerer);
    QCOMPARE(status->text(), QString(updater::msg::kUpdateSucceeded));
    // Example: update expects four identical question texts, update_direct one.
    QCOMPARE(asked, QStringList(questions, QString(kSameVersionQuestion)));
    QVERIFY(HoldsProgram(*device));
    QCOMPARE(device->counters().protocolErrors, std::uint64_t{0});

    QTest::mouseClick(window.Control(kIdCancel), Qt::LeftButton);
    QVERIFY(window.runEnded());
    services_->SetCurrentPage(nullptr);
}

void QtPagesTest::continuousModeHandsOverToOnePageAfterAnother() {
    constexpr int kDevices = 3;
    BeginCycle(true);
    // Only the first device is plugged here; the timer below plugs the next ones.
    bus_->Plug(std::make_shared<emu::EmulatedDevice>());
    PageContext context = Context(Variant::Direct);
    QtPageRunner runner(*services_);
    int shown = 0;
    // onShown runs once each page window is on the screen and before its loop, so each progress
    // page gets its own timer.
    runner.onShown = [&](PageWindow& window) {
        ++shown;
        // Only the new page is on the screen, as it was made: no status, empty bar and hint,
        // Quit usable and Other device shown but disabled.
        int visiblePages = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visiblePages += qobject_cast<PageWindow*>(widget) != nullptr && widget->isVisible();
        QCOMPARE(visiblePages, 1);
        QCOMPARE(qobject_cast<QLabel*>(window.Control(kIdStatus))->text(), QString("Progress:"));
        QCOMPARE(qobject_cast<QProgressBar*>(window.Control(kIdProgressBar))->value(), 0);
        QCOMPARE(qobject_cast<QLabel*>(window.Control(kIdHint))->text(), QString());
        QVERIFY(window.Control(kIdCancel)->isEnabled());
        QVERIFY(!window.Control(kIdOtherDevice)->isHidden());
        QVERIFY(!window.Control(kIdOtherDevice)->isEnabled());

        // The user takes the updated device away; once the page has missed it twice, the next
        // one is connected. On the last page, Quit.
        auto* timer = new QTimer(&window);
        // shown has already been counted, so the third page is the last.
        const bool last = shown == kDevices;
        QObject::connect(
            timer, &QTimer::timeout, &window, [&, timer, last, removed = false]() mutable {
                auto& page = dynamic_cast<ProgressDlg&>(window.page());
                if (window.runEnded() || !page.engine().workerDone())
                    return;
                if (last) {
                    timer->stop();
                    QTest::mouseClick(window.Control(kIdCancel), Qt::LeftButton);
                } else if (!removed) {
                    removed = true;
                    // Unplugs the newest device once per page, stamped with the virtual time.
                    bus_->Unplug(bus_->slotCount() - 1, clock_->NowMs());
                } else if (wizard_->session.poll.absentTicks >= kAbsentPollsToForget &&
                           bus_->slotCount() < static_cast<std::size_t>(shown) + 1) {
                    bus_->Plug(std::make_shared<emu::EmulatedDevice>(), clock_->NowMs());
                }
            });
        timer->start(20);
    };
    // Quit on the last page leaves the wizard's status at 0.
    QCOMPARE(RunWizard(runner, std::make_unique<ProgressDlg>(context)), 0);
    QCOMPARE(shown, kDevices);
    // Each page added one slot, so there are kDevices slots at the end, and each slot's device
    // must hold the program without protocol errors.
    QCOMPARE(bus_->slotCount(), static_cast<std::size_t>(kDevices));
    for (std::size_t slot = 0; slot < bus_->slotCount(); ++slot) {
        QVERIFY2(HoldsProgram(*bus_->device(slot)), qPrintable(QString::number(slot)));
        QCOMPARE(bus_->device(slot)->counters().protocolErrors, std::uint64_t{0});
    }
    // QtPageRunner clears the services' current page after each run.
    QVERIFY(services_->currentPage() == nullptr);
}

void QtPagesTest::theWholeHintFitsItsControl_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("update") << static_cast<int>(Variant::Update);
    QTest::newRow("update_direct") << static_cast<int>(Variant::Direct);
}

// The continuous-mode hint, word-wrapped in the page font as the label lays it out, needs no
// more height than its control has, and the control lies below the bar, clear of the buttons.
void QtPagesTest::theWholeHintFitsItsControl() {
    QFETCH(int, variant);
    PageContext context = Context(static_cast<Variant>(variant));
    ProgressDlg page(context);
    // The window is never opened: only the layout it was built with is measured.
    PageWindow window(page);
    auto* hint = qobject_cast<QLabel*>(window.Control(kIdHint));
    QVERIFY(hint != nullptr);
    // The hint is set here directly, as continuous mode would show it.
    hint->setText(QString::fromUtf8(msg::kNextDeviceHint));
    // heightForWidth gives the height that the wrapped text needs at the label's present width.
    const int needed = hint->heightForWidth(hint->width());
    QVERIFY2(needed <= hint->height(),
             qPrintable(QString("the hint needs %1 pixels, its control has %2")
                            .arg(needed)
                            .arg(hint->height())));
    QVERIFY(hint->geometry().top() >= window.Control(kIdProgressBar)->geometry().bottom());
    QVERIFY(hint->geometry().bottom() < window.Control(kIdCancel)->geometry().top());
}

void QtPagesTest::quitEndsThePageCleanlyInEveryPhase_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("workerRunning");
    const auto update = static_cast<int>(Variant::Update);
    const auto direct = static_cast<int>(Variant::Direct);
    // Each row names the status text that marks the phase in which Quit is pressed, and whether
    // the worker is still running at that point.
    QTest::newRow("handshake, no device") << update << false << false << "Check Device" << true;
    QTest::newRow("handshake, device")
        << update << true << false << "Check Device, please wait !" << true;
    QTest::newRow("erase") << direct << true << false << updater::msg::kEraseOldData << true;
    QTest::newRow("write") << direct << true << false << updater::msg::kUpdatePrefix << true;
    QTest::newRow("completed") << direct << true << false << updater::msg::kUpdateSucceeded
                               << false;
    // polling is continuous mode after a success, while the page waits for the next device.
    QTest::newRow("polling") << direct << true << true << updater::msg::kUpdateSucceeded << false;
}

void QtPagesTest::quitEndsThePageCleanlyInEveryPhase() {
    QFETCH(int, variant);
    QFETCH(bool, device);
    QFETCH(bool, continuous);
    QFETCH(QString, phase);
    QFETCH(bool, workerRunning);
    BeginCycle(continuous);
    std::shared_ptr<emu::EmulatedDevice> emulated;
    if (device) {
        emulated = std::make_shared<emu::EmulatedDevice>();
        bus_->Plug(emulated);
    }
    PageContext context = Context(static_cast<Variant>(variant));
    ProgressDlg page(context);
    PageWindow window(page);
    QVERIFY(OpenPage(*services_, window));
    auto* status = qobject_cast<QLabel*>(window.Control(kIdStatus));
    auto* hint = qobject_cast<QLabel*>(window.Control(kIdHint));
    // A phase counts as reached once the status starts with its text, since a write status has
    // more text after the prefix.
    QVERIFY(QTest::qWaitFor([&] { return status->text().startsWith(phase); }, 60000));
    if (continuous)
        QVERIFY(QTest::qWaitFor([&] { return hint->text() == msg::kNextDeviceHint; }, 10000));
    if (workerRunning)
        QVERIFY(!page.engine().workerDone());

    QTest::mouseClick(window.Control(kIdCancel), Qt::LeftButton);
    // The worker may finish between the click and this check; then the stopping state is not
    // checked.
    if (workerRunning && !page.engine().workerDone()) {
        // The worker may wait for this thread: the page tells it to stop and waits on.
        QCOMPARE(status->text(), QString(msg::kStopping));
        QVERIFY(!window.Control(kIdCancel)->isEnabled());
        QVERIFY(!window.runEnded());
    }
    // Whether or not the worker was still running, the run must end within 30 seconds and the
    // worker must be done.
    QVERIFY(QTest::qWaitFor([&] { return window.runEnded(); }, 30000));
    QVERIFY(page.engine().workerDone());
    QVERIFY(!window.isVisible());
    QVERIFY(page.TakeNext() == nullptr);
    if (workerRunning) {
        // Nothing was shown after the stop, and the update did not complete.
        QCOMPARE(status->text(), QString(msg::kStopping));
        QVERIFY(page.engine().outcome().kind == OutcomeKind::Stopped);
    }
    if (emulated) {
        // Nothing more reaches the device.
        const auto reports = emulated->counters().reportsIn;
        QTest::qWait(100);
        QCOMPARE(emulated->counters().reportsIn, reports);
        QCOMPARE(emulated->counters().protocolErrors, std::uint64_t{0});
    }
    services_->SetCurrentPage(nullptr);
}

void QtPagesTest::loadFailureEndsTheProgramBeforeAnyPage_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("packageBytes");  // -1: no package file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("choosers");
    QTest::addColumn<QStringList>("boxes");
    // Both boxes show, in this order, when there is no package or it cannot be opened.
    const QStringList noPackage{"Open updata file faile !",
                                "No updata file ,please download again !"};
    const QStringList chooser{"Choose the update package"};
    QTest::newRow("update, no package, the chooser cancelled")
        << "update" << -1 << QStringList() << chooser << noPackage;
    QTest::newRow("update_direct, no package, the chooser cancelled")
        << "update_direct" << -1 << QStringList() << chooser << noPackage;
    QTest::newRow("update, a named package that does not open")
        << "update" << -1 << QStringList{"/nonexistent/ORVOUpdate.Bin"} << QStringList()
        << noPackage;
    // A 1000-byte file of 0x5A lies beside the program, so no chooser shows, and reading it fails
    // with a single box.
    QTest::newRow("update, 1000 bytes")
        << "update" << 1000 << QStringList() << QStringList() << QStringList{"Read file error !"};
}

void QtPagesTest::loadFailureEndsTheProgramBeforeAnyPage() {
    QFETCH(QString, program);
    QFETCH(int, packageBytes);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, choosers);
    QFETCH(QStringList, boxes);
    const testing::TempDir dir;
    if (packageBytes >= 0)
        dir.Write(kPackageFileName,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(packageBytes), 0x5A));
    // ChildStart's fields in order: choose, arguments, withoutDisplay, tracePath, tick.
    const auto run = scripted::RunChild(program, QString::fromStdString(dir.path().string()), "yes",
                                        1, "emulator", {{}, arguments, false, {}, {}});
    // A child that did not finish puts its standard error into the failure message.
    QVERIFY2(run.finished, qPrintable(run.errors));
    // Every load failure ends with status 1 and shows no page.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.Texts("chooser"), choosers);
    QCOMPARE(run.Boxes(), boxes);
    QVERIFY(run.Pages().empty());
    // The device was never looked for.
    QVERIFY(std::none_of(run.trace.begin(), run.trace.end(),
                         [](const auto& event) { return event["event"] == "open"; }));
}

void QtPagesTest::thePackageComesFromBesideTheProgramTheCommandLineOrTheChooser_data() {
    // Each package has a readme of its own name; an empty one: no such package.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("beside");  // the package beside the program
    QTest::addColumn<QString>("named");   // the package on the command line
    QTest::addColumn<QString>("chosen");  // the package the user picks if the chooser shows
    QTest::addColumn<QString>("shown");   // whose readme the welcome page shows
    QTest::addColumn<bool>("chooser");
    // For both programs the named package is taken when none lies beside the program, and the
    // chooser shows only when neither exists.
    for (const QString program : {"update", "update_direct"}) {
        QTest::addRow("%s, none beside nor named: the chosen one", qPrintable(program))
            << program << ""
            << ""
            << "chosen"
            << "chosen" << true;
        QTest::addRow("%s, none beside: the named one", qPrintable(program)) << program << ""
                                                                             << "named"
                                                                             << "chosen"
                                                                             << "named" << false;
    }
    // Only update is checked for the package beside the program winning over the named one.
    QTest::newRow("update, the one beside before the named one") << "update"
                                                                 << "beside"
                                                                 << "named"
                                                                 << "chosen"
                                                                 << "beside" << false;
}

void QtPagesTest::thePackageComesFromBesideTheProgramTheCommandLineOrTheChooser() {
    QFETCH(QString, program);
    QFETCH(QString, beside);
    QFETCH(QString, named);
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    QFETCH(bool, chooser);
    // With no package beside it, the program's directory stays empty.
    const auto besideDir = beside.isEmpty() ? std::make_unique<testing::TempDir>()
                                            : PackageDirectory(beside.toStdString());
    const auto namedDir = PackageDirectory(named.toStdString());
    const auto chosenDir = PackageDirectory(chosen.toStdString());
    const auto path = [](const std::unique_ptr<testing::TempDir>& dir) {
        return QString::fromStdString(dir->File(kPackageFileName));
    };
    // The chosen package is always offered, but the scripted user picks it only if the chooser
    // shows.
    scripted::ChildStart start{path(chosenDir), {}, false, {}, {}};
    if (!named.isEmpty())
        start.arguments << path(namedDir);
    const auto run = scripted::RunChild(program, QString::fromStdString(besideDir->path().string()),
                                        "yes", 1, "emulator", start);
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.Texts("chooser"),
             chooser ? QStringList{"Choose the update package"} : QStringList());
    // The welcome box shows the readme after three newlines, with a newline after it.
    QCOMPARE(run.Texts("readme"), QStringList{"\n\n\n" + shown + "\n"});
    QCOMPARE(run.Pages(), (std::vector<int>{kWelcomeTemplate, kStartTemplate, kProgressTemplate}));
    QCOMPARE(run.Statuses(), QStringList{updater::msg::kUpdateSucceeded});
    // The trace tells the pages as they show and the welcome text too.
    std::vector<int> tracedPages;
    QStringList welcome;
    for (const auto& event : run.trace) {
        if (event["event"] == "page")
            tracedPages.push_back(event["id"].get<int>());
        if (event["event"] == "welcome")
            welcome << QString::fromStdString(event["text"].get<std::string>());
    }
    QCOMPARE(tracedPages, run.Pages());
    // The trace keeps the welcome text with \r\n line ends while the box shows \n. Example: shown
    // "named" is traced as three \r\n, then "named", then \r\n.
    QCOMPARE(welcome, QStringList{"\r\n\r\n\r\n" + shown + "\r\n"});
}

void QtPagesTest::aTraceNamingThePackageOrReadmeIsRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("package") << QString::fromStdString(kPackageFileName);
    QTest::newRow("readme") << QString::fromStdString(kReadmeFileName);
}

// UPDATE_TRACE naming a file the program reads would empty it before it is read: the program
// says so and runs without a trace, and the file keeps its bytes.
void QtPagesTest::aTraceNamingThePackageOrReadmeIsRefused() {
    QFETCH(QString, file);
    const auto dir = PackageDirectory("readme line");
    // path is the package or the readme inside the package directory, and it is also given as
    // UPDATE_TRACE.
    const std::string path = dir->File(file.toStdString());
    const auto before = testing::ReadFileBytes(path);
    scripted::ChildStart start;
    start.tracePath = QString::fromStdString(path);
    const auto run = scripted::RunChild("update", QString::fromStdString(dir->path().string()),
                                        "yes", 1, "emulator", start);
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.Statuses(), QStringList{updater::msg::kUpdateSucceeded});
    QVERIFY2(run.errors.contains("UPDATE_TRACE names"), qPrintable(run.errors));
    QCOMPARE(testing::ReadFileBytes(path), before);
}

void QtPagesTest::helpVersionAndUsageErrors_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // The start of standard output and a line of standard error; empty: nothing.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("withoutDisplay");
    // --help and --version answer before the application is made, so they need no display.
    QTest::newRow("update --version") << "update" << QStringList{"--version"} << 0 << "update 1."
                                      << "" << true;
    QTest::newRow("update_direct --version")
        << "update_direct" << QStringList{"--version"} << 0 << "update_direct 1."
        << "" << true;
    QTest::newRow("update --help")
        << "update" << QStringList{"--help"} << 0 << "Usage: update [PACKAGE]\n"
        << "" << true;
    QTest::newRow("update_direct -h")
        << "update_direct" << QStringList{"-h"} << 0 << "Usage: update_direct [PACKAGE]\n"
        << "" << true;
    // Usage errors exit with status 2 and write only to standard error.
    QTest::newRow("an unknown option") << "update" << QStringList{"--bogus"} << 2 << ""
                                       << "update: unknown option --bogus\n"
                                       << false;
    QTest::newRow("two packages") << "update_direct" << QStringList{"a.Bin", "b.Bin"} << 2 << ""
                                  << "update_direct: one package at most\n"
                                  << false;
}

void QtPagesTest::helpVersionAndUsageErrors() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(bool, withoutDisplay);
    const testing::TempDir programDir;
    const auto run =
        scripted::RunChild(program, QString::fromStdString(programDir.path().string()), "yes", 1,
                           "emulator", {{}, arguments, withoutDisplay, {}, {}});
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, status);
    // Output is matched by its start only; an empty expectation demands no output at all.
    QVERIFY2(output.isEmpty() ? run.output.isEmpty() : run.output.startsWith(output),
             qPrintable(run.output));
    QVERIFY2(error.isEmpty() ? run.errors.isEmpty() : run.errors.contains(error),
             qPrintable(run.errors));
    QVERIFY(run.Pages().empty());
    QVERIFY(run.Texts("chooser").isEmpty());
}

void QtPagesTest::testHooksAreRefusedWithTheSystemsDevice_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("tick");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");  // empty: the wizard runs
    // An empty device leaves UPDATE_DEVICE set to nothing, which these rows take for the system's
    // device.
    QTest::newRow("update, virtual time, the system's device")
        << "update"
        << ""
        << "5" << 2 << "update: UPDATE_TICK is only for the emulated device";
    QTest::newRow("update_direct, virtual time, the system's device")
        << "update_direct"
        << ""
        << "0" << 2 << "update_direct: UPDATE_TICK is only for the emulated device";
    QTest::newRow("a device name that is none")
        << "update"
        << "emulater"
        << "" << 2 << "UPDATE_DEVICE=emulater names no device";
    // With the emulated device, UPDATE_TICK is accepted and the update succeeds.
    QTest::newRow("virtual time, the emulated device") << "update"
                                                       << "emulator"
                                                       << "5" << 0 << "";
}

// The virtual clock would take the real device's reset for a device that never came back: with
// the system's device the program refuses it before it looks at any file or device.
void QtPagesTest::testHooksAreRefusedWithTheSystemsDevice() {
    QFETCH(QString, program);
    QFETCH(QString, device);
    QFETCH(QString, tick);
    QFETCH(int, status);
    QFETCH(QString, error);
    const auto dir = PackageDirectory();
    scripted::ChildStart start;
    start.tick = tick;
    const auto run = scripted::RunChild(program, QString::fromStdString(dir->path().string()),
                                        "yes", 1, device, start);
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, status);
    if (error.isEmpty()) {
        QCOMPARE(run.Statuses(), QStringList{updater::msg::kUpdateSucceeded});
        return;
    }
    QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
    QVERIFY(run.Pages().empty());
    // No trace file was made, so the refusal came before the trace was opened.
    QVERIFY(!std::filesystem::exists(dir->File("trace.jsonl")));
}

void QtPagesTest::sameVersionAnsweredNoEndsTheProgramSilently_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("update") << "update";
    QTest::newRow("update_direct") << "update_direct";
}

void QtPagesTest::sameVersionAnsweredNoEndsTheProgramSilently() {
    QFETCH(QString, program);
    const auto dir = PackageDirectory();
    const auto run = scripted::RunChild(program, QString::fromStdString(dir->path().string()), "no",
                                        1, "emulator-same-version");
    QVERIFY2(run.finished, qPrintable(run.errors));
    // Answering no ends the program with status 1, after the progress page has shown.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.Pages(), (std::vector<int>{kWelcomeTemplate, kStartTemplate, kProgressTemplate}));
    QCOMPARE(run.Boxes(), QStringList{kSameVersionQuestion});
    QVERIFY(run.Statuses().isEmpty());  // the update never ended
    // The trace holds the question with its answer, then nothing more of the update: no report
    // reaches the device and the page shows nothing.
    const auto question = std::find_if(run.trace.begin(), run.trace.end(), [](const auto& event) {
        return event["event"] == "message";
    });
    QVERIFY(question != run.trace.end());
    QCOMPARE((*question)["answer"], "no");
    QCOMPARE((*question)["buttons"], "yesno");
    for (auto event = question + 1; event != run.trace.end(); ++event) {
        QVERIFY2((*event)["event"] != "report" && (*event)["event"] != "status" &&
                     (*event)["event"] != "bar",
                 event->dump().c_str());
    }
    // Reports did go to the device before the question.
    QVERIFY(std::any_of(run.trace.begin(), question,
                        [](const auto& event) { return event["event"] == "report"; }));
}

// The example package's readme as the program shows it, in the page font that lies beside the
// program: the box does not wrap, so each line must fit its width.
void QtPagesTest::theExampleReadmeFitsTheWelcomeBox() {
    const testing::TempDir dir;
    const std::filesystem::path beside = EXAMPLE_PROGRAM_DIR;
    // Copies the package, its readme and the page font's configuration from EXAMPLE_PROGRAM_DIR,
    // keeping their relative paths, so that the child measures with that font.
    for (const char* file : {"ORVOUpdate.Bin", "readme.txt", "fonts/page-font.conf"}) {
        std::filesystem::create_directories(dir.path() / std::filesystem::path(file).parent_path());
        std::filesystem::copy_file(beside / file, dir.path() / file);
    }
    const auto run = scripted::RunChild("update", QString::fromStdString(dir.path().string()),
                                        "yes", 1, "emulator");
    QVERIFY2(run.finished, qPrintable(run.errors));
    QVERIFY(run.Texts("readme").join("").contains("Example update package"));
    // cut stays -1 if the child never emitted readmeCut, which fails the comparison; when there
    // are several lines, the last one's value is used.
    int cut = -1;
    for (const auto& line : run.lines) {
        if (line.contains("readmeCut"))
            cut = line["readmeCut"].get<int>();
    }
    QCOMPARE(cut, 0);
}

void QtPagesTest::wholeProgramRunUpdatesEveryDevice_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("devices");
    QTest::newRow("update") << "update" << 1;
    QTest::newRow("update_direct") << "update_direct" << 1;
    // Two and three devices run continuous mode, with one progress page for each device.
    QTest::newRow("update, continuous") << "update" << 2;
    QTest::newRow("update_direct, continuous") << "update_direct" << 3;
}

void QtPagesTest::wholeProgramRunUpdatesEveryDevice() {
    QFETCH(QString, program);
    QFETCH(int, devices);
    const auto dir = PackageDirectory();
    const auto run = scripted::RunChild(program, QString::fromStdString(dir->path().string()),
                                        "yes", devices, "emulator");
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, 0);
    std::vector<int> pages{kWelcomeTemplate, kStartTemplate};
    // Example: 3 devices expect the welcome page, the start page and three progress pages.
    pages.insert(pages.end(), static_cast<std::size_t>(devices), kProgressTemplate);
    QCOMPARE(run.Pages(), pages);
    QVERIFY(run.Boxes().isEmpty());
    QCOMPARE(run.Statuses(), QStringList(devices, QString(updater::msg::kUpdateSucceeded)));
    // One success sound event is expected in the trace for each device.
    const auto sounds = std::count_if(run.trace.begin(), run.trace.end(),
                                      [](const auto& event) { return event["event"] == "sound"; });
    QCOMPARE(sounds, static_cast<long>(devices));

    // Each update left its row in the program's own record.
    Sha256 digest;
    digest.Update(testing::ReadFileBytes(dir->File(kPackageFileName)));
    const QString sha256 = QString::fromStdString(Sha256Hex(digest.Finish()));
    const auto rows = scripted::ChildRows(QString::fromStdString(dir->path().string()));
    // One history row per updated device, sorted by id in ChildRows.
    QCOMPARE(rows.size(), static_cast<std::size_t>(devices));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const history::HistoryRow& row = rows[i];
        auto text = [](const std::string& value) { return QString::fromStdString(value); };
        QCOMPARE(text(row.program), program);
        // update records its variant as handshake, and update_direct records it as direct.
        QCOMPARE(text(row.variant), program == "update" ? "handshake" : "direct");
        QVERIFY(row.emulated);
        QCOMPARE(text(row.result), "updated");
        QCOMPARE(text(row.text), updater::msg::kUpdateSucceeded);
        // Row i belongs to emulated device i + 1, whose serial and device number count from 1.
        QCOMPARE(text(row.serial), text(emu::EmulatedSerial(emu::kEmulatedSerialPrefix, i + 1)));
        QVERIFY(!row.port.empty());
        QCOMPARE(row.deviceNumber, static_cast<std::uint32_t>(i + 1));
        QCOMPARE(row.attempt, 1u);
        QCOMPARE(text(row.packageName), kPackageFileName);
        QCOMPARE(text(row.packageSha256), sha256);
        QVERIFY(row.chipId.has_value());
        QVERIFY(row.durationMs.has_value());
    }
}

void QtPagesTest::aRecordThatCannotBeKeptEndsTheProgramBeforeAnyPage_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("update") << "update";
    QTest::newRow("update_direct") << "update_direct";
}

// Where the state folder should be there is a file: the program says so in its box and ends
// with 2 before any page, and no device is looked for.
void QtPagesTest::aRecordThatCannotBeKeptEndsTheProgramBeforeAnyPage() {
    QFETCH(QString, program);
    const auto dir = PackageDirectory();
    // A file named state lies where RunChild points XDG_STATE_HOME, so the history's folder cannot
    // be made there.
    dir->Write("state", std::string("in the way\n"));
    const auto run = scripted::RunChild(program, QString::fromStdString(dir->path().string()),
                                        "yes", 1, "emulator");
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.Pages().empty());
    const QStringList boxes = run.Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith("The history of the updates cannot be kept"),
             qPrintable(boxes[0]));
    QVERIFY(std::none_of(run.trace.begin(), run.trace.end(), [](const auto& event) {
        return event["event"] == "open" || event["event"] == "report";
    }));
    // The file keeps the 11 bytes that were written into it.
    QCOMPARE(testing::ReadFileBytes(dir->File("state")).size(), std::size_t{11});
}

}  // namespace updater::ui::qt

// Run with --program, the test program is the wizard program with a scripted user.
int main(int argc, char** argv) {
    // Checked before any QApplication is made, so in a child only the wizard program makes the
    // application.
    if (argc > 1 && std::string_view(argv[1]) == "--program")
        return updater::ui::qt::scripted::RunProgramChild(argc, argv);
    QApplication application(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    updater::ui::qt::QtPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_pages_test.moc"
