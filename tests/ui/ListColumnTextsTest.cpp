// The list's sender and subject columns show every character of a header as
// it is, those without a CP932 form included, raw 8-bit text in the charset
// the message declares.

#include <QTest>
#include <vector>

#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

using mailrecords::Mail;

class ListColumnTextsTest : public QObject {
    Q_OBJECT

private slots:
    void senderAndSubjectInUnicode() {
        Panes p;
        std::vector<Mail> mails(4);
        mails[0].from = "=?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.fr>";
        mails[0].subject = "=?ISO-8859-1?Q?Caf=E9_r=E9servation?=";
        mails[1].from = "=?ks_c_5601-1987?B?sei5zrz2?= <minsu@example.kr>";
        mails[1].subject = "=?UTF-8?B?5YaZ55yf44KS6YCB44KK44G+44GZ8J+Ttw==?=";
        mails[2].from = "Taro <taro@example.jp>, Hanako <hanako@example.jp>";
        mails[2].subject = "Quiz: is 1+1=?2";
        // A Chinese bounce: raw GB2312, as its Content-Type says.
        mails[3].from = "\xD5\xC5\xC8\xFD <zhang@example.cn>";
        mails[3].subject = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";
        mails[3].extraLines = {"Content-Type: text/plain; charset=gb2312\r\n"};
        p.Load(mails);

        const char* expected[][2] = {
            {"André Dupont  <andre@example.fr>", "Café réservation"},
            {"김민수  <minsu@example.kr>", "写真を送ります📷"},
            {"Taro  <taro@example.jp> 他1件", "Quiz: is 1+1=?2"},
            {"张三  <zhang@example.cn>", "简体中文"},
        };
        QCOMPARE(p.list->GetItemCount(), 4);
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(p.list->GetItemText(row, 5), QString::fromUtf8(expected[row][0]));
            QCOMPARE(p.list->GetItemText(row, 6), QString::fromUtf8(expected[row][1]));
        }
    }

    // What a message holds never reaches a cell as a control character: line
    // ends and tabs are one space, other controls a mark, and the
    // bidirectional overrides are left out (an RLO cannot reverse the rest).
    void controlCharactersNeverReachACell() {
        Panes p;
        std::vector<Mail> mails(4);
        mails[0].subject = "=?UTF-8?B?" + std::string("bGluZSBvbmUNCmxpbmUgdHdv") + "?=";  // CR LF
        mails[1].subject = "=?UTF-8?Q?next=C2=85line=09tab?=";  // NEL and TAB
        mails[2].subject = "=?UTF-8?Q?abc=E2=80=AEtxt.exe?=";   // RIGHT-TO-LEFT OVERRIDE
        mails[3].subject = "bell\x07";
        mails[3].from = "=?UTF-8?Q?Eve=1B[31m?= <eve@example.org>";
        mails[3].date = "Mon,\t1 Jan 2024";
        p.Load(mails);
        QCOMPARE(p.list->GetItemText(0, 6), QString::fromUtf8("line one line two"));
        QCOMPARE(p.list->GetItemText(1, 6), QString::fromUtf8("next line tab"));
        QCOMPARE(p.list->GetItemText(2, 6), QString::fromUtf8("abctxt.exe"));
        QCOMPARE(p.list->GetItemText(3, 6), QString::fromUtf8("bell\xEF\xBF\xBD"));
        QCOMPARE(p.list->GetItemText(3, 5), QString::fromUtf8("Eve\xEF\xBF\xBD[31m  <eve@example.org>"));
        QCOMPARE(p.list->GetItemText(3, 4), QString::fromUtf8("Mon, 1 Jan 2024"));
    }
};

#include "ListColumnTextsTest.moc"
SPOOLIX_QTEST(ListColumnTextsTest);
