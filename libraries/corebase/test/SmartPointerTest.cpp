/*
 * Checks SmartPointer, a shared owner with a count and a guard that must point at SecurityInt.
 * Copies raise the count, clear() lowers it, and the last holder deletes the object. destroy()
 * deletes at once and leaves the remaining holders with a negative count, so they can only be
 * released. Objects come from new or from make(), which keeps count and object in one block, and
 * both factories are run through the same rules. A guard not at SecurityInt makes use of a held
 * object throw InvalidPointer, and a throwing destructor becomes DeleteFailed.
 */
#include "SmartPointer.h"

#include "LogRecorder.h"

#include <gtest/gtest.h>

using ArdenoCorelib::Exception;
using ArdenoCorelib::SecurityInt;
using ArdenoCorelib::SmartPointer;

namespace {

// Counts its destructions, so a test sees when (and how often) the object was deleted.
struct Probe {
    explicit Probe(int& destructions) : destructions(destructions) {}
    ~Probe() { ++destructions; }
    int value = 42;
    // Refers to the fixture's counter, which must outlive every Probe made in a test.
    int& destructions;
};

using ProbePointer = SmartPointer<Probe>;

// A list cell: walking a list assigns a pointer from a member of the object that pointer holds.
struct Cell {
    explicit Cell(int& destructions) : probe(destructions) {}
    Probe probe;
    // Lets a pointer be assigned from a member of the very cell it holds, as in the assignment
    // test.
    SmartPointer<Cell> next;
};

class SmartPointerTest : public ::testing::Test {
protected:
    // Counts Probe destructions in one test; the factory loops reset it for each factory.
    int destructions = 0;
};

// A null pointer clears without error, but -> and * throw NullPointer.
TEST_F(SmartPointerTest, NullPointerReleasesQuietlyAndRefusesDereference) {
    ProbePointer none;
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_NO_THROW(none.clear());
    EXPECT_THROW((void)none->value, ProbePointer::NullPointer);
    EXPECT_THROW(*none, ProbePointer::NullPointer);
}

// Three holders share a count of 3. The object is deleted once, on the third clear, which also
// leaves that pointer null.
TEST_F(SmartPointerTest, LastOfThreeHoldersDeletesTheObjectOnce) {
    ProbePointer first(new Probe(destructions));
    ProbePointer second(first);
    ProbePointer third;
    third = second;
    EXPECT_EQ(first.getCount(), 3);
    EXPECT_EQ(third->value, 42);

    first.clear();
    second.clear();
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(third.getCount(), 1);
    third.clear();
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(third.isNull());
}

// Self-assignment leaves the count at 1. Assigning kept into replaced deletes replaced's own Probe
// first. In the list walk, the source lives inside the cell being let go. Destructions reach 2
// (replaced's Probe and the first cell), and walker alone holds the second cell.
TEST_F(SmartPointerTest, AssignmentLetsGoOfTheOldObjectAndIgnoresSelfAssignment) {
    ProbePointer kept(new Probe(destructions));
    ProbePointer replaced(new Probe(destructions));
    const ProbePointer& self = kept;
    kept = self;
    EXPECT_EQ(kept.getCount(), 1);

    replaced = kept;
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(kept.getCount(), 2);
    EXPECT_EQ(replaced.get(), kept.get());

    SmartPointer<Cell> walker(new Cell(destructions));
    walker->next = SmartPointer<Cell>(new Cell(destructions));
    walker = walker->next;
    EXPECT_EQ(destructions, 2) << "the source lived inside the cell let go of";
    EXPECT_EQ(walker.getCount(), 1);
}

// uncounted() wraps an object it does not own. Copies report count 0, and neither clear nor
// destroy deletes it, though destroy still nulls the pointer.
TEST_F(SmartPointerTest, NonCountedReferenceNeverDeletes) {
    Probe onStack(destructions);
    ProbePointer reference = ProbePointer::uncounted(&onStack);
    ProbePointer copy(reference);
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_EQ(copy.get(), &onStack);
    copy.clear();
    reference.destroy();
    EXPECT_EQ(destructions, 0);
    EXPECT_TRUE(reference.isNull());
}

// With the guard moved off SecurityInt, copy, ->, get() and clear() throw InvalidPointer, and the
// failed clear leaves count 1. Assigning into target first releases target's own Probe
// (destructions 1) and nulls it, and only then throws. Putting the guard back allows a normal
// release.
TEST_F(SmartPointerTest, CorruptGuardIsRefusedWithoutTouchingTheObject) {
    ProbePointer corrupt(new Probe(destructions));
    corrupt.guard = &destructions;

    EXPECT_THROW(ProbePointer{corrupt}, ProbePointer::InvalidPointer);
    EXPECT_THROW((void)corrupt->value, ProbePointer::InvalidPointer);
    EXPECT_THROW((void)corrupt.get(), ProbePointer::InvalidPointer);
    EXPECT_THROW(corrupt.clear(), ProbePointer::InvalidPointer);
    EXPECT_EQ(corrupt.getCount(), 1) << "a refused release leaves the pointer as it was";

    ProbePointer target(new Probe(destructions));
    EXPECT_THROW(target = corrupt, ProbePointer::InvalidPointer);
    EXPECT_TRUE(target.isNull()) << "assignment lets go before it validates the source";
    EXPECT_EQ(destructions, 1);

    corrupt.guard = &SecurityInt;
    corrupt.clear();
    EXPECT_EQ(destructions, 2);
}

// A null pointer with a corrupt guard cannot be copied, but clear() succeeds and sets the guard
// back to SecurityInt.
TEST_F(SmartPointerTest, NullPointerWithCorruptGuardCannotBeCopiedButReleasesQuietly) {
    ProbePointer corrupt;
    corrupt.guard = nullptr;
    EXPECT_THROW(ProbePointer{corrupt}, ProbePointer::InvalidPointer);
    EXPECT_NO_THROW(corrupt.clear()) << "there is nothing to release";
    EXPECT_EQ(corrupt.guard, &SecurityInt);
}

// destroy() deletes the object at once and marks the other holders with a negative count: -2 for
// the two left, rising by one on each clear. Any use but clear throws InvalidPointer, and the last
// clear frees only the count.
TEST_F(SmartPointerTest, DestroyMarksTheRemainingHoldersUnusable) {
    ProbePointer destroyer(new Probe(destructions));
    ProbePointer first(destroyer);
    ProbePointer second(destroyer);
    destroyer.destroy();
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(destroyer.isNull());
    EXPECT_EQ(first.getCount(), -2);

    EXPECT_THROW((void)first->value, ProbePointer::InvalidPointer);
    EXPECT_THROW(*second, ProbePointer::InvalidPointer);
    EXPECT_THROW(ProbePointer{first}, ProbePointer::InvalidPointer);
    EXPECT_THROW(first.destroy(), ProbePointer::InvalidPointer);
    EXPECT_THROW(first.ensureValid(7), ProbePointer::InvalidPointer);

    first.clear();
    EXPECT_EQ(second.getCount(), -1);
    second.clear();
    EXPECT_EQ(destructions, 1) << "releasing a marked group frees the count only";
}

// With no other holder, destroy deletes the object and nulls the pointer, as clear would.
TEST_F(SmartPointerTest, DestroyOfTheOnlyHolderFreesEverything) {
    ProbePointer only(new Probe(destructions));
    only.destroy();
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(only.isNull());
}

// make() keeps the count and the object in one block: the pointer behaves as one taking a new
// object, and AddressSanitizer sees that every block is freed exactly once.
TEST_F(SmartPointerTest, MadeObjectIsSharedAndDeletedOnceWithItsCount) {
    ProbePointer first = ProbePointer::make(destructions);
    ProbePointer second(first);
    ProbePointer third;
    third = second;
    EXPECT_EQ(first.getCount(), 3);
    EXPECT_EQ(third->value, 42);
    first.clear();
    second.clear();
    EXPECT_EQ(destructions, 0);
    third.clear();
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(third.isNull());
}

// Destroying a made object runs its destructor but keeps the shared block until the last marked
// holder clears. A sole holder's destroy ends object and block at once.
TEST_F(SmartPointerTest, DestroyingAMadeObjectKeepsItsBlockForTheRemainingHolders) {
    ProbePointer destroyer = ProbePointer::make(destructions);
    ProbePointer first(destroyer);
    ProbePointer second(destroyer);
    destroyer.destroy();
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(first.getCount(), -2);
    EXPECT_THROW((void)first->value, ProbePointer::InvalidPointer);
    first.clear();
    EXPECT_EQ(second.getCount(), -1);
    second.clear();
    EXPECT_EQ(destructions, 1);

    ProbePointer only = ProbePointer::make(destructions);
    only.destroy();
    EXPECT_EQ(destructions, 2);
}

// The two ways a pointer takes a new object, which the rules of sharing and letting go treat alike.
struct Factory {
    const char* name;
    // Returns a fresh pointer to one Probe whose destruction counts into the given counter.
    ProbePointer (*create)(int& destructions);
    // Ends an object that its unusable group let go of without destroying it, as its real owner would.
    void (*endAbandoned)(Probe* object, std::int32_t* count);
};

// The two factories: plain new, ended by delete, and make(), whose abandoned object must be
// destroyed in place and its block freed through the count pointer.
const Factory Factories[] = {
    {"constructor", [](int& destructions) { return ProbePointer(new Probe(destructions)); },
     [](Probe* object, std::int32_t*) { delete object; }},
    {"make", [](int& destructions) { return ProbePointer::make(destructions); },
     [](Probe* object, std::int32_t* count) {
         // Runs only the destructor; the Probe's memory belongs to the block freed next.
         object->~Probe();
         ::operator delete(static_cast<void*>(count)); // the count opens the block the object shares
     }},
};

// For each factory, the last of three holders deletes the object once. An assignment from a
// null-guarded pointer still releases the target's object before throwing (destructions 2).
TEST_F(SmartPointerTest, EveryFactoryKeepsTheRulesOfSharingAndLettingGo) {
    for (const Factory& factory : Factories) {
        SCOPED_TRACE(factory.name);
        destructions = 0;
        ProbePointer first = factory.create(destructions);
        ProbePointer second(first);
        ProbePointer third(second);
        EXPECT_EQ(first.getCount(), 3);
        first.clear();
        second.clear();
        EXPECT_EQ(destructions, 0);
        third.clear();
        EXPECT_EQ(destructions, 1) << "deleted once, at the third release";

        ProbePointer corrupt = factory.create(destructions);
        corrupt.guard = nullptr;
        ProbePointer target = factory.create(destructions);
        EXPECT_THROW(target = corrupt, ProbePointer::InvalidPointer);
        EXPECT_TRUE(target.isNull());
        EXPECT_EQ(destructions, 2);
        corrupt.guard = &SecurityInt;
        corrupt.clear();
        EXPECT_EQ(destructions, 3);
    }
}

// A group marked unusable by hand still holds a live object: letting go frees the count alone, so
// the object stays readable (AddressSanitizer would see a read of freed memory otherwise).
TEST_F(SmartPointerTest, UnusableGroupLetsGoWithoutTouchingTheObjectWhateverItsFactory) {
    for (const Factory& factory : Factories) {
        SCOPED_TRACE(factory.name);
        destructions = 0;
        ProbePointer first = factory.create(destructions);
        ProbePointer second(first);
        // Raw members are read directly so the object and count can be reached after both holders
        // let go.
        Probe* const object = first.object;
        std::int32_t* const count = first.count;
        *count = -2;
        EXPECT_THROW((void)first->value, ProbePointer::InvalidPointer);
        EXPECT_THROW(ProbePointer{second}, ProbePointer::InvalidPointer);
        first.clear();
        second.clear();
        EXPECT_EQ(destructions, 0);
        EXPECT_EQ(object->value, 42);
        // The test now owns the abandoned object and ends it as its factory requires, so nothing
        // is left allocated.
        factory.endAbandoned(object, count);
    }
}

struct ThrowsWhenBuilt {
    explicit ThrowsWhenBuilt(int code) { throw code; }
};

// make() must free its block when the constructor throws, and the thrown int passes through
// unchanged.
TEST(SmartPointerTestMake, ConstructorFailureFreesTheBlock) {
    EXPECT_THROW(SmartPointer<ThrowsWhenBuilt>::make(3), int);
}

struct ThrowsException {
    // noexcept(false) lets the destructor throw, so deleting this object raises an Exception.
    ~ThrowsException() noexcept(false) { throw Exception("@test.destructor{Destructor failed};"); }
};

struct ThrowsOther {
    ~ThrowsOther() noexcept(false) { throw 17; }
};

// A destructor throwing an Exception gives DeleteFailed with that exception as its only contained
// cause and no message of its own. The pointer is null afterwards.
TEST(SmartPointerTestDelete, ThrowingDestructorBecomesDeleteFailedWithItsCause) {
    SmartPointer<ThrowsException> pointer(new ThrowsException);
    try {
        pointer.clear();
        FAIL() << "DeleteFailed expected";
    } catch (const SmartPointer<ThrowsException>::DeleteFailed& failure) {
        ASSERT_EQ(failure.contained.size(), 1u);
        EXPECT_EQ(failure.contained.front().getFullMessage(false), "Destructor failed");
        EXPECT_TRUE(failure.message.empty());
    }
    EXPECT_TRUE(pointer.isNull()) << "nothing dangles after a failed delete";
}

// A thrown value that is not an Exception gives DeleteFailed with no contained cause. The other
// holder is cleared first so that the clear inside try is the one that deletes.
TEST(SmartPointerTestDelete, ForeignThrowGivesDeleteFailedWithoutCause) {
    SmartPointer<ThrowsOther> pointer(new ThrowsOther);
    SmartPointer<ThrowsOther> other(pointer);
    other.clear();
    try {
        pointer.clear();
        FAIL() << "DeleteFailed expected";
    } catch (const SmartPointer<ThrowsOther>::DeleteFailed& failure) {
        EXPECT_TRUE(failure.contained.empty());
    }
}

// For made objects, clear and destroy both report DeleteFailed and leave the pointer null.
TEST(SmartPointerTestDelete, MadeObjectWhoseDestructorThrowsStillFreesItsBlock) {
    SmartPointer<ThrowsException> released = SmartPointer<ThrowsException>::make();
    try {
        released.clear();
        FAIL() << "DeleteFailed expected";
    } catch (const SmartPointer<ThrowsException>::DeleteFailed& failure) {
        ASSERT_EQ(failure.contained.size(), 1u);
        EXPECT_EQ(failure.contained.front().getFullMessage(false), "Destructor failed");
    }
    SmartPointer<ThrowsException> destroyed = SmartPointer<ThrowsException>::make();
    EXPECT_THROW(destroyed.destroy(), SmartPointer<ThrowsException>::DeleteFailed);
    EXPECT_TRUE(destroyed.isNull());
}

TEST(SmartPointerTestDelete, DestroyReportsTheFailureToo) {
    SmartPointer<ThrowsException> destroyed(new ThrowsException);
    EXPECT_THROW(destroyed.destroy(), SmartPointer<ThrowsException>::DeleteFailed);
    EXPECT_TRUE(destroyed.isNull());
}

// The pointer's own destructor does not throw on a failed delete. It logs the failure instead, and
// the last record starts with "DeleteFailed: ".
TEST(SmartPointerTestDelete, FailureInsideTheDestructorIsLoggedNotThrown) {
    ArdenoCorelibTest::LogRecorder recorder;
    EXPECT_NO_THROW({ SmartPointer<ThrowsException> pointer(new ThrowsException); });
    const std::vector<std::string> texts = recorder.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("DeleteFailed: ", 0), 0u) << texts.back();
}

// Each exception class carries its class name in typeName.
TEST(SmartPointerTestException, ExceptionsCarryTheirClassNames) {
    EXPECT_EQ(SmartPointer<int>::InvalidPointer().typeName, "InvalidPointer");
    EXPECT_EQ(SmartPointer<int>::NullPointer().typeName, "NullPointer");
    EXPECT_EQ(SmartPointer<int>::DeleteFailed().typeName, "DeleteFailed");
}

} // namespace
