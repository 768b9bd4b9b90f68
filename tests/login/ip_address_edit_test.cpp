// The four-field IPv4 address widget: reading, typing, focus by field.
#include <QApplication>
#include <QtTest>

#include "login/ip_address_edit.h"

using tavrin::login::IpAddressEdit;

// Qt Test runs each slot once for every row of the slot named like it plus "_data". Each run
// builds its own widget, so no row sees the fields or the focus left by another.
class TestIpAddressEdit : public QObject {
    Q_OBJECT

  private slots:
    void setText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("read");
        const QStringList blank{"", "", "", ""};
        QTest::newRow("address") << "192.168.0.5" << QStringList{"192", "168", "0", "5"}
                                 << "192.168.0.5";
        // setText normalises what it shows: "010" becomes "10" and "00" becomes "0". Typed digits
        // are treated otherwise, see the typing rows.
        QTest::newRow("leading zeros")
            << "010.001.0.00" << QStringList{"10", "1", "0", "0"} << "10.1.0.0";
        // From here on the text is not four numbers within 0 to 255. Nothing is taken over in
        // part: "1.2.3" leaves all four fields blank, and four blanks read back as three dots.
        QTest::newRow("empty") << "" << blank << "...";
        QTest::newRow("three parts") << "1.2.3" << blank << "...";
        QTest::newRow("five parts") << "1.2.3.4.5" << blank << "...";
        QTest::newRow("out of range") << "256.1.1.1" << blank << "...";
        QTest::newRow("not a number") << "a.b.c.d" << blank << "...";
        QTest::newRow("empty part") << "1..3.4" << blank << "...";
    }
    void setText() {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QFETCH(QString, read);
        IpAddressEdit edit;
        edit.setText(text);
        QStringList fields;
        for (int i = 0; i < 4; ++i) fields << edit.field(i)->text();
        QCOMPARE(fields, shown);
        QCOMPARE(edit.text(), read);
    }

    // A blank field counts as 0 in fields() but stays empty in text(), so only isBlank() and
    // text() can tell a missing number from a typed 0.
    void blankReadsAsZero() {
        IpAddressEdit edit;
        edit.field(0)->setText("10");
        edit.field(2)->setText("0");
        QCOMPARE(edit.fields(), (std::array<int, 4>{10, 0, 0, 0}));
        QVERIFY(!edit.isBlank(0));
        QVERIFY(edit.isBlank(1));
        QVERIFY(!edit.isBlank(2));  // 0 typed is not blank
        QCOMPARE(edit.text(), "10..0.");
    }

    void typing_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("read");
        QTest::newRow("dots move on")
            << "10.0.0.5" << QStringList{"10", "0", "0", "5"} << "10.0.0.5";
        // Here the field keeps "001" as typed, while text() reads it as 1.
        QTest::newRow("three digits move on")
            << "192168001005" << QStringList{"192", "168", "001", "005"} << "192.168.1.5";
        // "300" is full after three digits, becomes 255 and moves the focus on by itself. The dot
        // that follows then meets a blank field and is ignored; otherwise the 1 would land one
        // field too far.
        QTest::newRow("above 255 is cut")
            << "300.1.2.999" << QStringList{"255", "1", "2", "255"} << "255.1.2.255";
        QTest::newRow("letters are refused")
            << "1a2.b3" << QStringList{"12", "3", "", ""} << "12.3..";
        QTest::newRow("a dot on a blank field stays")
            << "..7" << QStringList{"7", "", "", ""} << "7...";
    }
    void typing() {
        QFETCH(QString, keys);
        QFETCH(QStringList, fields);
        QFETCH(QString, read);
        IpAddressEdit edit;
        edit.show();
        // Without an active window there is no focus widget to send the keys to.
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.setFieldFocus(0);
        // The focus is looked up again for each key, since the widget moves it while typing; a
        // fixed target would get the whole address in one field.
        for (QChar c : keys) QTest::keyClicks(QApplication::focusWidget(), QString(c));
        QStringList shown;
        for (int i = 0; i < 4; ++i) shown << edit.field(i)->text();
        QCOMPARE(shown, fields);
        QCOMPARE(edit.text(), read);
    }

    void focusByField() {
        IpAddressEdit edit;
        edit.setText("1.2.3.4");
        edit.show();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        // The order jumps about, so each focus comes from the call and not from stepping to a
        // neighbour. Field i holds i + 1, and all of it must be selected so that typing replaces
        // it.
        for (int i : {2, 0, 3, 1}) {
            edit.setFieldFocus(i);
            QCOMPARE(QApplication::focusWidget(), edit.field(i));
            QCOMPARE(edit.field(i)->selectedText(), QString::number(i + 1));
        }
        // Backspace at the start of a field goes back to the one before it.
        edit.setFieldFocus(2);
        // setFieldFocus selected the text, and Backspace would just delete a selection.
        // home(false) drops it and puts the cursor at the start.
        edit.field(2)->home(false);
        QTest::keyClick(edit.field(2), Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), edit.field(1));
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestIpAddressEdit)
#include "ip_address_edit_test.moc"
