#pragma once
// Client side of all configuration access: asks the answerers over the message system.

#include "DateTime.h"
#include "DateTimeDetails.h"
#include "Exception.h"
#include "ImsAgent.h"
#include "TimeSpan.h"
#include "TimeZone.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ArdenoCorelib {

class ConfQueryParam;

// Packs each request into a fresh parameter object, sends it as a message and turns the answer, or
// the lack of one, into a return value or one of the exceptions below. "system" messages reach the
// system base (installation-local keys, system values), "conf" messages a configuration base (the
// configuration tree), "databank" messages a data bank service. A request nobody answers raises the
// operation's "IMS isn't working" exception.
//
// Threads: the agent keeps no state; each call is one synchronous send on the caller's thread, so
// several threads may share an agent. Failure: nothing is retried and nothing is kept; whatever the
// answerer already changed stays changed. The parameter is deleted once the send has returned, also
// when an answerer throws.
class ConfAgent : public ImsAgent {
public:
    ARDENO_EXCEPTION(GetLocal_OutOfMemory);
    ARDENO_EXCEPTION(GetLocal_ImsNotWorking);
    ARDENO_EXCEPTION(GetLocal_NotFound);
    ARDENO_EXCEPTION(GetLocal_WrongType);
    ARDENO_EXCEPTION(GetLocal_NoAccess);
    ARDENO_EXCEPTION(SetLocal_OutOfMemory);
    ARDENO_EXCEPTION(SetLocal_ImsNotWorking);
    ARDENO_EXCEPTION(SetLocal_InvalidType);
    ARDENO_EXCEPTION(SetLocal_Failure);
    ARDENO_EXCEPTION(SetLocal_NoAccess);
    ARDENO_EXCEPTION(Keyword_OutOfMemory);
    ARDENO_EXCEPTION(Keyword_ImsNotWorking);
    ARDENO_EXCEPTION(GetSystem_Failed);
    ARDENO_EXCEPTION(Query_OutOfMemory);
    ARDENO_EXCEPTION(Query_ImsNotWorking);
    ARDENO_EXCEPTION(Query_NotFound);
    ARDENO_EXCEPTION(Query_WrongType);
    ARDENO_EXCEPTION(Query_UnknownType);
    ARDENO_EXCEPTION(Query_InvalidPath);
    ARDENO_EXCEPTION(Query_FailedToRemove);
    ARDENO_EXCEPTION(Query_NotValidOption);
    ARDENO_EXCEPTION(Test_OutOfMemory);
    ARDENO_EXCEPTION(Test_ImsNotWorking);
    ARDENO_EXCEPTION(Test_NotFound);
    ARDENO_EXCEPTION(Test_WrongType);
    ARDENO_EXCEPTION(Test_UnknownType);
    ARDENO_EXCEPTION(Test_ValueOutOfRange);
    ARDENO_EXCEPTION(Test_ValueNotMatchingGlob);
    ARDENO_EXCEPTION(Test_ValueNotOption);
    ARDENO_EXCEPTION(Test_DirMustExist);
    ARDENO_EXCEPTION(Test_DirCouldNotBeCreated);
    ARDENO_EXCEPTION(Test_FileMustExist);
    ARDENO_EXCEPTION(Test_FileCouldNotBeCreated);
    ARDENO_EXCEPTION(Test_EmptyList);
    ARDENO_EXCEPTION(Test_MissingRequiredListElement);
    ARDENO_EXCEPTION(Test_InvalidNumberOfSubs);
    ARDENO_EXCEPTION(Test_MissingRequiredSub);
    ARDENO_EXCEPTION(GetData_ImsNotWorking);
    ARDENO_EXCEPTION(GetData_BankNotFound);
    ARDENO_EXCEPTION(GetData_NotFound);
    ARDENO_EXCEPTION(SetData_ImsNotWorking);

    // Configuration type codes, shared with the node types of the configuration tree. 6 and 14 to 19
    // name tree operations rather than value types; 20 to 25 are served by the system base.
    enum ConfType : int {
        TypeNone = 0,
        TypeBool = 1,
        TypeInt = 2,
        TypeUInt = 3,
        TypeFloat = 4,
        TypeString = 5,
        TypeAsString = 6,
        TypeDateTime = 7,
        TypeTimeOfDay = 8,
        TypeTimeZone = 9,
        TypeTimeSpan = 10,
        TypeDir = 11,
        TypeFile = 12,
        TypeList = 13,
        TypeSubEntries = 14,
        TypeFindPath = 15,
        TypeAttributes = 16,
        TypeHaveNode = 17,
        TypeSetNode = 18,
        TypeRemoveNode = 19,
        TypeSystemString = 20,
        TypeLocalInt = 21,
        TypeLocalUInt = 22,
        TypeLocalFloat = 23,
        TypeLocalString = 24,
        TypeLocalSet = 25
    };

    enum ConfError : int {
        NoError = 0,
        ImsError = 1,
        WrongType = 2,
        UnknownType = 3,
        NotFound = 4,
        IncorrectFormatting = 5,
        InputFormatWrong = 6,
        AccessDenied = 7,
        OutOfMemory = 8,
        FileError = 9
    };

    // What testDir and testFile check; any other value skips the existence test.
    enum ExistenceCheck : int { MustExist = 0, CreateIfMissing = 1 };

    // Joins the default message system.
    ConfAgent();
    explicit ConfAgent(Ims& ims);

    // The type's text; "undefined" for codes without a type of their own and for unknown codes.
    static std::string mapConfType(int type);
    // The code of a type text in any letter case; 0 for "undefined" and unknown texts.
    static int mapConfType(const std::string& name);
    // The error's text; "" for NoError, "Unknown error" for values outside the enumeration.
    static std::string mapConfError(ConfError error);

    // Installation-local keys, answered by the system base. Flag 2 trims white space from string values
    // and list elements; modifyLocalConf adds the value to the stored number.
    long long getLocalConfInt(const std::string& key, int flags);
    unsigned long long getLocalConfUInt(const std::string& key, int flags);
    double getLocalConfFloat(const std::string& key, int flags);
    std::string getLocalConfString(const std::string& key, int flags);
    std::list<std::string> getLocalConfList(const std::string& key, int flags);
    void setLocalConf(const std::string& key, long long value, int flags);
    void setLocalConf(const std::string& key, unsigned long long value, int flags);
    void setLocalConf(const std::string& key, double value, int flags);
    void setLocalConf(const std::string& key, const std::string& value, int flags);
    void setLocalConf(const std::string& key, const std::list<std::string>& value, int flags);
    void modifyLocalConf(const std::string& key, long long value, int flags);
    void modifyLocalConf(const std::string& key, unsigned long long value, int flags);
    void modifyLocalConf(const std::string& key, double value, int flags);
    // A system value by name; the answer's status is not looked at.
    std::string getSystem(const std::string& name);

    // Typed reads of the configuration tree. The narrower numbers are plain conversions of the 64-bit
    // or double answer, without range check. Date and time reads share one query (type 7): getTime
    // gives the instant in milliseconds, getDateTimeDetails its fields in the instant's own zone.
    bool getBool(const std::string& path);
    std::int16_t getInt16(const std::string& path);
    std::int32_t getInt32(const std::string& path);
    long long getInt64(const std::string& path);
    std::uint16_t getUInt16(const std::string& path);
    std::uint32_t getUInt32(const std::string& path);
    unsigned long long getUInt64(const std::string& path);
    float getFloat(const std::string& path);
    double getDouble(const std::string& path);
    std::string getString(const std::string& path);
    std::string getAsString(const std::string& path);
    unsigned long long getTime(const std::string& path);
    DateTime getDateTime(const std::string& path);
    DateTimeDetails getDateTimeDetails(const std::string& path);
    DateTimeDetails getTimeOfDay(const std::string& path);
    TimeZone getTimeZone(const std::string& path);
    TimeSpan getTimeSpan(const std::string& path);
    std::string getDir(const std::string& path);
    std::string getFile(const std::string& path);
    std::list<std::string> getList(const std::string& path);
    std::list<std::string> getSubEntries(const std::string& path);
    std::string findPath(const std::string& path);
    std::map<std::string, std::string> getAttributes(const std::string& path);
    bool haveNode(const std::string& path);

    // The same reads returning the default on any Exception.
    bool getBool(const std::string& path, bool defaultValue);
    std::int16_t getInt16(const std::string& path, std::int16_t defaultValue);
    std::int32_t getInt32(const std::string& path, std::int32_t defaultValue);
    long long getInt64(const std::string& path, long long defaultValue);
    std::uint16_t getUInt16(const std::string& path, std::uint16_t defaultValue);
    std::uint32_t getUInt32(const std::string& path, std::uint32_t defaultValue);
    unsigned long long getUInt64(const std::string& path, unsigned long long defaultValue);
    float getFloat(const std::string& path, float defaultValue);
    double getDouble(const std::string& path, double defaultValue);
    std::string getString(const std::string& path, const std::string& defaultValue);
    unsigned long long getTime(const std::string& path, unsigned long long defaultValue);
    DateTime getDateTime(const std::string& path, const DateTime& defaultValue);
    DateTimeDetails getDateTimeDetails(const std::string& path, const DateTimeDetails& defaultValue);
    DateTimeDetails getTimeOfDay(const std::string& path, const DateTimeDetails& defaultValue);
    TimeZone getTimeZone(const std::string& path, const TimeZone& defaultValue);
    TimeSpan getTimeSpan(const std::string& path, const TimeSpan& defaultValue);
    std::string getDir(const std::string& path, const std::string& defaultValue);
    std::string getFile(const std::string& path, const std::string& defaultValue);

    // The number that the lower-cased string value maps to; Query_NotValidOption when it is no key.
    int getStringOption(const std::string& path, const std::map<std::string, int>& options);

    // Changes of the configuration tree.
    void setBool(const std::string& path, bool value);
    void setInt(const std::string& path, long long value);
    void setUInt(const std::string& path, unsigned long long value);
    void setDouble(const std::string& path, double value);
    void setString(const std::string& path, const std::string& value);
    void setDateTime(const std::string& path, const DateTime& value);
    void setTimeOfDay(const std::string& path, const DateTimeDetails& value);
    void setTimeZone(const std::string& path, const TimeZone& value);
    void setTimeSpan(const std::string& path, const TimeSpan& value);
    void setDir(const std::string& path, const std::string& value);
    void setFile(const std::string& path, const std::string& value);
    void setList(const std::string& path, const std::list<std::string>& value, char separator);
    // The text is split at the separator by the configuration base.
    void setList(const std::string& path, const std::string& value, char separator);
    void setNode(const std::string& path, const std::string& value, int type);
    void removeNode(const std::string& path);

    // Reads that check the value and return it. A failed read raises the Test_ class of its Query_
    // class, carrying it as cause. Ranges include both ends; globs match the whole value.
    bool testBool(const std::string& path);
    long long testInt(const std::string& path, long long min, long long max);
    unsigned long long testUInt(const std::string& path, unsigned long long min, unsigned long long max);
    double testFloat(const std::string& path, double min, double max);
    DateTime testTime(const std::string& path, const DateTime& min, const DateTime& max);
    TimeSpan testTimeSpan(const std::string& path, const TimeSpan& min, const TimeSpan& max);
    std::string testString(const std::string& path, const std::string& glob);
    // The options are compared with the lower-cased value, so they are given in lower case.
    std::string testStringOptions(const std::string& path, const std::set<std::string>& options);
    // The directory or file made a valid path (links traced), checked or created as asked.
    std::string testDir(const std::string& path, ExistenceCheck check);
    std::string testFile(const std::string& path, ExistenceCheck check);
    // Every required glob must match an element; one of requiredAnyOf, when given, must match one.
    std::list<std::string> testList(const std::string& path, bool allowEmpty,
                                    const std::list<std::string>& required,
                                    const std::list<std::string>& requiredAnyOf);
    std::list<std::string> testSubEntries(const std::string& path, unsigned int min, unsigned int max);
    std::list<std::string> testSubEntries(const std::string& path, const std::list<std::string>& required);
    TimeZone testTimeZone(const std::string& path);
    DateTimeDetails testTimeOfDay(const std::string& path);

    void registerKeyword(const std::string& keyword, const std::string& value);
    std::string processPath(const std::string& path);

    // Data banks: named lists of values under keys. The extract forms remove what they return.
    std::string getData(const std::string& bank, const std::string& key);
    std::string extractData(const std::string& bank, const std::string& key);
    std::list<std::string> getDataList(const std::string& bank, const std::string& key);
    std::list<std::string> extractDataList(const std::string& bank, const std::string& key);
    std::list<std::string> getDataNames(const std::string& bank);
    void setData(const std::string& bank, const std::string& key, const std::string& value);
    void setData(const std::string& bank, const std::string& key, const std::list<std::string>& values);
    void setData(const std::string& bank, const std::string& key, const std::set<std::string>& values);
    void setData(const std::string& bank, const std::string& key, const std::vector<std::string>& values);
    // Sent as one list of alternating names and values, in name order.
    void setData(const std::string& bank, const std::string& key,
                 const std::map<std::string, std::string>& values);
    void addData(const std::string& bank, const std::string& key, const std::string& value);
    void addData(const std::string& bank, const std::string& key, const std::list<std::string>& values);

private:
    template <typename Value> Value queryLocal(const std::string& key, int type, int flags);
    template <typename Value> void setLocal(const std::string& key, int type, Value value, int flags);

    std::unique_ptr<ConfQueryParam> newQuery(const std::string& path, int type, void* result,
                                             unsigned int isSet);
    void sendQuery(std::unique_ptr<ConfQueryParam> param);
    template <typename Value> Value query(const std::string& path, int type);
    template <typename Value> void set(const std::string& path, int type, Value value);
    template <typename Value> Value test(const std::string& path, int type);
    template <typename Value>
    Value testRange(const std::string& path, int type, const Value& min, const Value& max);

    std::list<std::string> getDataValues(const std::string& bank, const std::string& key,
                                         const std::string& messageType);
    void setDataValues(const std::string& bank, const std::string& key, std::list<std::string> values,
                       const std::string& messageType);
};

} // namespace ArdenoCorelib
