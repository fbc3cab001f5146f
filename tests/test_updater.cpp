#include <QTest>
class TestUpdater : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
