// Qt's own allocations run through the program's operators new and delete:
// object trees, implicitly shared containers, a second thread with its
// event loop, and objects made in a private heap and deleted elsewhere.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <memory>

#include "foundation/cxallocator.h"
#include "platform/threads.h"
#include "test_support.h"

namespace {

// Runs ordinary Qt work on the program's allocator and checks which backend holds a block and that
// a private heap empties again. The tests share one application object, created on first use.
// Memory types are pushed and popped per thread, and a block must find its way back to its own
// heap whatever type is current at deletion.
QCoreApplication& App() {
    // QCoreApplication keeps a reference to argc and uses argv later, so both must outlive it.
    static int argc = 1;
    static char name[] = "foundation_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

class HeapOwner : public CXAllocator {
public:
    HeapOwner() {
        SetPrivateHeapFlag(true);
        SetInitialHeapSize(1 << 20);
    }
};

TEST(QtOnAllocator, ObjectTreesAndContainers) {
    App();
    auto root = std::make_unique<QObject>();
    EXPECT_EQ(BlockBackend(root.get()), kMemoryRuntime);
    for (int i = 0; i < 100; ++i) {
        auto* child = new QObject(root.get());
        child->setObjectName(QString::number(i));
        child->setProperty("value", QVariant(i * 2));
    }
    EXPECT_EQ(root->children().size(), 100);
    QHash<QString, QStringList> table;
    // The remainder leaves 37 keys, while the strings grow to 999 characters, so lists and texts
    // of many sizes are allocated.
    for (int i = 0; i < 1000; ++i) table[QString("key%1").arg(i % 37)].append(QString(i, QChar('x')));
    EXPECT_EQ(table.size(), 37);
    EXPECT_EQ(root->findChild<QObject*>("42")->property("value").toInt(), 84);
}

TEST(QtOnAllocator, PrivateHeapObjectsDeletedLater) {
    App();
    HeapOwner owner;
    QObject* made;
    GetMemoryManager().PushMemoryType(tv::platform::CurrentThreadId(), kMemoryPrivateHeap, &owner);
    made = new QObject;
    made->setObjectName(QStringLiteral("in the private heap"));
    // Popped before the checks, so that their own allocations stay out of the owner's heap.
    GetMemoryManager().PopMemoryType(tv::platform::CurrentThreadId(), -1);
    EXPECT_EQ(BlockBackend(made), kMemoryPrivateHeap);
    EXPECT_GT(owner.BlocksInUse(), 0);
    delete made;  // released with the thread back in memory type 0
    EXPECT_EQ(owner.BlocksInUse(), 0);
}

TEST(QtOnAllocator, ThreadWithEventLoop) {
    App();
    QThread worker;
    QObject target;
    target.moveToThread(&worker);
    int fired = 0;
    QObject::connect(&worker, &QThread::started, &target, [&] {
        // The slot runs in the worker, where target lives; a timer must be started in its own
        // thread.
        auto* timer = new QTimer(&target);
        QObject::connect(timer, &QTimer::timeout, &target, [&, timer] {
            if (++fired == 5) {
                timer->stop();
                worker.quit();
            }
        });
        timer->start(1);
    });
    worker.start();
    ASSERT_TRUE(worker.wait(tvtest::kGenerousWaitMs));
    EXPECT_EQ(fired, 5);
}

}  // namespace
