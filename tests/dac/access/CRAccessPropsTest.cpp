// Property ids as each provider class takes and reports them.
#include <gtest/gtest.h>

#include <optional>

#include "tests/dac/access/SqliteFixture.h"

namespace velmora::dac::testing {
namespace {

// Sets and reads property ids on a connection, a command, a record set and a transaction, with a
// newly built object in each test. A table row gives the id, the value to set, whether setting is
// accepted and what reading then answers. checkProps walks the rows in order on one object, so
// what earlier rows set is still in place when later rows run. Several ids can be set but not
// read; after the walk, getters confirm where some of those values went. The last test covers a
// value that cannot be converted to the type of its property.
struct PropCase {
  TPropId id;
  rtl::Variant value;                  // what is set
  bool settable;                       // false: setting is an assertion
  std::optional<rtl::Variant> report;  // what is read back; none: reading is an assertion
};

// Sets and reads every id of a table on one object, checking the answers and that an
// id the class does not know raises EAssertionFailed whose text begins with the id.
template <class Object>
void checkProps(Object& object, const std::vector<PropCase>& cases) {
  for (const PropCase& c : cases) {
    // Puts the id into each failure message; without it, all rows of a table would report the same
    // source line.
    SCOPED_TRACE(c.id);
    if (c.settable) {
      EXPECT_TRUE(object.SetProp(c.id, c.value));
    } else {
      // A try block stands here instead of EXPECT_THROW because the text of the error is checked
      // as well as its type.
      try {
        object.SetProp(c.id, c.value);
        ADD_FAILURE() << "set was accepted";
      } catch (const rtl::EAssertionFailed& e) {
        // rfind with position 0 can match only at the very start, so a result of 0 means the text
        // begins with the prefix. For id 999 the message must begin with "999 (CRAccess".
        EXPECT_EQ(u8(e.Message()).rfind(std::to_string(c.id) + " (CRAccess", 0), 0u) << u8(e.Message());
      }
    }
    // No row expects this text, so a GetProp that returns true without writing its output fails
    // the comparison below.
    rtl::Variant read = u"stale";
    if (c.report) {
      EXPECT_TRUE(object.GetProp(c.id, read));
      EXPECT_TRUE(rtl::VarSameValue(read, *c.report)) << u8(rtl::VarToStr(read));
    } else {
      EXPECT_THROW(object.GetProp(c.id, read), rtl::EAssertionFailed);
    }
  }
}

// Ready-made variants, so that a row can pass the same name both as the value to set and as the
// optional answer.
const rtl::Variant T = true;
const rtl::Variant F = false;

TEST(PropsTest, Connection) {
  TSqliteConnection connection;
  // Enumerations are set and reported as integers: ilRepeatableRead and svSocks5 both read back as
  // 2. The maximum string size and the last insert id refuse a set but can be read, and give 0
  // here because nothing has been opened or inserted. The ids for scanning parameters and for
  // fetch rows are refused both ways, although the command and the record set below take them.
  checkProps(connection, {
                             {prUsername, u"user", true, rtl::Variant(u"user")},
                             {prPassword, u"secret", true, rtl::Variant(u"secret")},
                             {prServer, u"host", true, rtl::Variant(u"host")},
                             {prConnectionTimeout, 7, true, rtl::Variant(7)},  // the provider keeps it
                             {prAutoCommit, T, true, T},
                             {prScanParams, T, false, std::nullopt},
                             {prConvertEOL, T, true, std::nullopt},
                             {prDisconnectedMode, T, true, std::nullopt},
                             {prIsolationLevel, static_cast<Integer>(ilRepeatableRead), true, rtl::Variant(2)},
                             {prDatabase, u"db", true, std::nullopt},
                             {prPort, 3306, true, std::nullopt},
                             {prMaxStringSize, 1, false, rtl::Variant(0)},
                             {prEnableBCD, T, true, std::nullopt},
                             {prEnableFMTBCD, T, true, std::nullopt},
                             {prDefaultSortType, static_cast<Integer>(stBinary), true, std::nullopt},
                             {prLastInsertId, 1, false, rtl::Variant(rtl::Int64{0})},
                             {prUuidWithBraces, F, true, F},
                             {prUseHttp, T, true, T},
                             {prHttpUrl, u"http://h/t", true, rtl::Variant(u"http://h/t")},
                             {prHttpUsername, u"hu", true, rtl::Variant(u"hu")},
                             {prHttpPassword, u"hp", true, rtl::Variant(u"hp")},
                             {prHttpTrustServerCertificate, T, true, T},
                             {prProxyHostname, u"proxy", true, rtl::Variant(u"proxy")},
                             {prProxyPort, 1080, true, rtl::Variant(1080)},
                             {prProxyUsername, u"pu", true, rtl::Variant(u"pu")},
                             {prProxyPassword, u"pp", true, rtl::Variant(u"pp")},
                             {prProxySocksVersion, static_cast<Integer>(svSocks5), true, rtl::Variant(2)},
                             {prProxyResolveDNS, T, true, T},
                             {prUseSSL, T, true, T},
                             {prSSLCA, u"ca", true, rtl::Variant(u"ca")},
                             {prSSLCert, u"cert", true, rtl::Variant(u"cert")},
                             {prSSLKey, u"key", true, rtl::Variant(u"key")},
                             {prSSLCipher, u"cipher", true, rtl::Variant(u"cipher")},
                             {prSSLIgnoreServerCertificateValidity, T, true, T},
                             {prSSLIgnoreServerCertificateConstraints, T, true, T},
                             {prSSLTrustServerCertificate, T, true, T},
                             {prSSLIgnoreServerCertificateInsecurity, T, true, T},
                             {prFetchRows, 1, false, std::nullopt},
                             {999, 1, false, std::nullopt},
                         });
  // The sort type and the line-end conversion cannot be read through GetProp, so their getters are
  // the only proof that the set took effect. The other two can be read, and the getters show that
  // the integer became the right enumeration value.
  EXPECT_EQ(connection.IsolationLevel(), ilRepeatableRead);
  EXPECT_EQ(connection.DefaultSortType(), stBinary);
  EXPECT_TRUE(connection.ConvertEOL());
  EXPECT_EQ(connection.ProxyOptions().SocksVersion(), svSocks5);
}

TEST(PropsTest, Command) {
  TSqliteCommand command;
  // An accepted set does not mean that the value is kept. Four rows read back something else:
  // prCanReadParams is set to false and answers true, prParamsProcessed takes 5 and answers 0,
  // prCommandTimeout takes 30 and answers 0, and prNonBlocking takes true and answers false.
  checkProps(command, {
                          {prAutoCommit, T, true, std::nullopt},
                          {prScanParams, F, true, F},
                          {prCompressBlobMode, static_cast<Integer>(cbClient), true, std::nullopt},
                          {prDisableParamScan, T, true, T},
                          {prQuoteNames, T, true, T},
                          {prEnableBCD, T, true, std::nullopt},
                          {prEnableFMTBCD, T, true, std::nullopt},
                          {prCanReadParams, F, true, T},
                          {prIsStoredProc, T, true, std::nullopt},
                          {prIsSelectParams, T, false, F},
                          {prParamsDescribed, T, false, F},
                          {prParamsProcessed, 5, true, rtl::Variant(0)},
                          {prCommandTimeout, 30, true, rtl::Variant(0)},
                          {prNonBlocking, T, true, F},
                          {prBatchIters, 4, true, std::nullopt},
                          {prBatchOffset, 2, true, std::nullopt},
                          {prRowsAffected, 1, false, rtl::Variant(0)},  // answered by the provider
                          {prFetchAll, T, false, std::nullopt},
                          {999, 1, false, std::nullopt},
                      });
  // These three ids refuse to be read, so the getters show that the values 4 and 2 and the blob
  // mode arrived.
  EXPECT_EQ(command.CompressBlob(), cbClient);
  EXPECT_EQ(command.BatchIters(), 4);
  EXPECT_EQ(command.BatchOffset(), 2);
}

TEST(PropsTest, RecordSet) {
  TSqliteRecordSet recordSet;
  // Auto commit is refused here although the connection and the command accept it: each class
  // answers for its own list of ids. The field origins follow the integer rule, with
  // foTableAndField reading back as 2.
  checkProps(recordSet, {
                            {prUniDirectional, F, true, std::nullopt},
                            {prFetchRows, 50, true, std::nullopt},
                            {prFetchAll, T, true, T},
                            {prLongStrings, F, true, std::nullopt},
                            {prFlatBuffers, F, true, std::nullopt},
                            {prIndexFieldNames, u"a", true, std::nullopt},
                            {prCompressBlobMode, static_cast<Integer>(cbServer), true, std::nullopt},
                            {prReadOnly, T, true, T},
                            {prLockFetchAll, F, true, std::nullopt},
                            {prExtendedFieldsInfo, T, true, T},
                            {prDefaultValues, T, true, T},
                            {prFieldOrigins, static_cast<Integer>(foTableAndField), true, rtl::Variant(2)},
                            {prRoAfterUpdate, T, true, std::nullopt},
                            {prEncryptedFields, u"a", true, std::nullopt},
                            {prFullRefresh, T, true, T},
                            {prSetFieldsReadOnly, T, true, T},
                            {prKeyFields, u"a;b", true, rtl::Variant(u"a;b")},
                            {prUpdatingTable, u"t", true, std::nullopt},
                            {prPrefetchedFields, u"a", true, std::nullopt},
                            {prLiveBlockOnSmartFetch, F, true, std::nullopt},
                            {prInsertAllSetFields, T, true, T},
                            {prAutoCommit, T, false, std::nullopt},
                            {999, 1, false, std::nullopt},
                        });
  EXPECT_EQ(recordSet.FetchRows(), 50);
  EXPECT_FALSE(recordSet.LongStrings());
  // The blob mode set on the record set ends up on the command it owns, the same setting that the
  // Command test reaches directly.
  EXPECT_EQ(recordSet.GetCommand()->CompressBlob(), cbServer);
  EXPECT_EQ(u8(recordSet.IndexFieldNames()), "a");
}

TEST(PropsTest, Transaction) {
  TSqliteTransaction transaction;
  // ilIsolated reads back as 3, one above the 2 that the connection reports for ilRepeatableRead,
  // so both classes use the same numbering.
  checkProps(transaction, {
                              {prIsolationLevel, static_cast<Integer>(ilIsolated), true, rtl::Variant(3)},
                              {prTransactionReadOnly, T, true, T},
                              {prAutoCommit, T, false, std::nullopt},
                          });
}

TEST(PropsTest, UnconvertibleValueKeepsTheSetting) {
  TSqliteRecordSet recordSet;
  // The valid 40 goes in first, so that the last check can tell a kept setting from a default. The
  // text "many" must fail in conversion, before the field is assigned, and with a variant error
  // rather than the assertion used for unknown ids.
  recordSet.SetProp(prFetchRows, 40);
  EXPECT_THROW(recordSet.SetProp(prFetchRows, u"many"), rtl::EVariantError);
  EXPECT_EQ(recordSet.FetchRows(), 40);
}

}  // namespace
}  // namespace velmora::dac::testing
