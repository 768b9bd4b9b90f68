// A Qt generic plugin for the end-to-end tests: loaded into a real program only when the test
// asks for it (QT_QPA_GENERIC_PLUGINS=tavrinprobe, QT_PLUGIN_PATH=<build>/e2e-plugins), it
// writes the program's visible windows and their controls - class, id (object name), text,
// enabled, focus, global geometry, list rows - as JSON to $TAVRIN_PROBE_DIR/<program>-<pid>.json
// five times a second. The tests read state from it and aim xdotool at the controls it
// places. Password fields give their length, never their text.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

namespace {

// Turns the running program's widgets into a JSON snapshot on a timer. The plugin's create makes a
// Probe, whose constructor settles the output path and starts the timer; each tick runs dump,
// which walks the visible top-level windows and passes them and their chosen descendants through
// Describe. Describe starts from Geometry, so windows and controls carry the same position and
// size fields. Without an output directory the timer stays stopped and nothing is written.
QJsonObject Geometry(const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return {{"x", at.x()}, {"y", at.y()}, {"w", w->width()}, {"h", w->height()}};
}

// The keys after focus depend on the widget: a reader must expect text, items, rows or frame to be
// absent where the type or property does not match.
QJsonObject Describe(const QWidget* w) {
    QJsonObject o = Geometry(w);
    o["class"] = QString::fromLatin1(w->metaObject()->className());
    o["name"] = w->objectName();
    o["parent"] = w->parentWidget() ? w->parentWidget()->objectName() : QString();
    o["enabled"] = w->isEnabled();
    o["focus"] = w->hasFocus();
    // A picture widget's frames (TavrinPatrol's tiles): the size they are decoded at.
    const QVariant frame = w->property("frameSize");
    // An unset property gives an invalid QVariant, which fails this test, so other widgets get no
    // frame key.
    if (frame.typeId() == QMetaType::QSize) {
        const QSize size = frame.toSize();
        o["frame"] = QJsonObject{{"w", size.width()}, {"h", size.height()}};
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        o["text"] = b->text();
        o["checked"] = b->isChecked();
    } else if (auto* l = qobject_cast<const QLabel*>(w)) {
        o["text"] = l->text();
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        // Any echo mode but Normal yields only a length, not just the Password one.
        if (e->echoMode() == QLineEdit::Normal)
            o["text"] = e->text();
        else
            o["length"] = e->text().size();
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
        o["text"] = c->currentText();
        QJsonArray items;
        for (int i = 0; i < c->count(); ++i) items.append(c->itemText(i));
        o["items"] = items;
    } else if (auto* t = qobject_cast<const QTreeWidget*>(w)) {
        QJsonArray rows;
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = t->topLevelItem(i);
            QJsonArray cells;
            for (int c = 0; c < t->columnCount(); ++c) cells.append(item->text(c));
            // The rectangle is relative to the viewport, so it is mapped from there; mapping from
            // the tree itself would be off by the header's height.
            const QRect r = t->visualItemRect(item);
            const QPoint at = t->viewport()->mapToGlobal(r.topLeft());
            rows.append(QJsonObject{{"cells", cells},
                                    {"x", at.x()},
                                    {"y", at.y()},
                                    {"w", r.width()},
                                    {"h", r.height()}});
        }
        o["rows"] = rows;
    }
    return o;
}

// Combo boxes and trees count only when they have an object name; unnamed plain containers are
// left out.
bool Interesting(const QWidget* w) {
    return !w->objectName().isEmpty() || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QLineEdit*>(w);
}

class Probe : public QObject {
  public:
    Probe() {
        const QString dir = qEnvironmentVariable("TAVRIN_PROBE_DIR");
        if (dir.isEmpty()) return;
        // Resolving the link gives the real executable, whatever name or symbolic link it was
        // started by.
        const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        // The process id keeps two instances of one program from replacing each other's file.
        path_ = QDir(dir).filePath(QStringLiteral("%1-%2.json")
                                       .arg(QFileInfo(program).fileName())
                                       .arg(QCoreApplication::applicationPid()));
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { dump(); });
        timer_.start();
    }

  private:
    void dump() {
        // Without a QApplication there are no widgets to ask for, so the tick does nothing.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        QJsonArray windows;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            QJsonObject win = Describe(top);
            win["title"] = top->windowTitle();
            win["active"] = top->isActiveWindow();
            // Written as text because a reader that holds JSON numbers as doubles could round a
            // large id.
            win["window"] = QString::number(top->winId());
            QJsonArray controls;
            // Controls of this window only; dialogs it owns are windows of their own.
            for (QWidget* w : top->findChildren<QWidget*>())
                if (w->window() == top && w->isVisible() && Interesting(w))
                    controls.append(Describe(w));
            win["controls"] = controls;
            windows.append(win);
        }
        // QSaveFile writes to a temporary file and puts it in place on commit, so a polling test
        // reads a whole snapshot, the old or the new one. If opening fails, the previous snapshot
        // stays.
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QJsonDocument(QJsonObject{{"pid", QCoreApplication::applicationPid()},
                                             {"windows", windows}})
                       .toJson(QJsonDocument::Compact));
        file.commit();
    }

    QString path_;
    QTimer timer_;
};

}  // namespace

class WidgetProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "widget_probe.json")
  public:
    // The key is matched without regard to case, and another key gets null. A Probe is returned
    // even when no output directory is set; it then just stays idle.
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("tavrinprobe"), Qt::CaseInsensitive) == 0 ? new Probe
                                                                                   : nullptr;
    }
};

#include "widget_probe.moc"
