// The note service's API (EDAM 1.28 plus authenticateLongSessionV2 and
// getNAPAccessToken), written from the wire facts: field ids, types and
// declaration order must match the service byte for byte.

namespace cpp evernote.edam

// ---- Types ----

typedef i64 InvalidationSequenceNumber
typedef i64 IdentityID
typedef i32 UserID
typedef string Guid
typedef i64 Timestamp
typedef i64 MessageEventID
typedef i64 MessageThreadID

const string CLASSIFICATION_RECIPE_USER_NON_RECIPE = "000"
const string CLASSIFICATION_RECIPE_USER_RECIPE = "001"
const string CLASSIFICATION_RECIPE_SERVICE_RECIPE = "002"
const string EDAM_NOTE_SOURCE_WEB_CLIP = "web.clip"
const string EDAM_NOTE_SOURCE_WEB_CLIP_SIMPLIFIED = "Clearly"
const string EDAM_NOTE_SOURCE_MAIL_CLIP = "mail.clip"
const string EDAM_NOTE_SOURCE_MAIL_SMTP_GATEWAY = "mail.smtp"

enum PrivilegeLevel {
  NORMAL = 1,
  PREMIUM = 3,
  VIP = 5,
  MANAGER = 7,
  SUPPORT = 8,
  ADMIN = 9
}

enum ServiceLevel {
  BASIC = 1,
  PLUS = 2,
  PREMIUM = 3,
  BUSINESS = 4
}

enum QueryFormat {
  USER = 1,
  SEXP = 2
}

enum NoteSortOrder {
  CREATED = 1,
  UPDATED = 2,
  RELEVANCE = 3,
  UPDATE_SEQUENCE_NUMBER = 4,
  TITLE = 5
}

enum PremiumOrderStatus {
  NONE = 0,
  PENDING = 1,
  ACTIVE = 2,
  FAILED = 3,
  CANCELLATION_PENDING = 4,
  CANCELED = 5
}

enum SharedNotebookPrivilegeLevel {
  READ_NOTEBOOK = 0,
  MODIFY_NOTEBOOK_PLUS_ACTIVITY = 1,
  READ_NOTEBOOK_PLUS_ACTIVITY = 2,
  GROUP = 3,
  FULL_ACCESS = 4,
  BUSINESS_FULL_ACCESS = 5
}

enum SharedNotePrivilegeLevel {
  READ_NOTE = 0,
  MODIFY_NOTE = 1,
  FULL_ACCESS = 2
}

enum SponsoredGroupRole {
  GROUP_MEMBER = 1,
  GROUP_ADMIN = 2,
  GROUP_OWNER = 3
}

enum BusinessUserRole {
  ADMIN = 1,
  NORMAL = 2
}

enum BusinessUserStatus {
  ACTIVE = 1,
  DEACTIVATED = 2
}

enum SharedNotebookInstanceRestrictions {
  ASSIGNED = 1,
  NO_SHARED_NOTEBOOKS = 2
}

enum ReminderEmailConfig {
  DO_NOT_SEND = 1,
  SEND_DAILY_EMAIL = 2
}

enum BusinessInvitationStatus {
  APPROVED = 0,
  REQUESTED = 1,
  REDEEMED = 2
}

enum ContactType {
  EVERNOTE = 1,
  SMS = 2,
  FACEBOOK = 3,
  EMAIL = 4,
  TWITTER = 5,
  LINKEDIN = 6
}

enum EntityType {
  NOTE = 1,
  NOTEBOOK = 2,
  WORKSPACE = 3
}

enum RecipientStatus {
  NOT_IN_MY_LIST = 1,
  IN_MY_LIST = 2,
  IN_MY_LIST_AND_DEFAULT_NOTEBOOK = 3
}

enum CanMoveToContainerStatus {
  CAN_BE_MOVED = 1,
  INSUFFICIENT_ENTITY_PRIVILEGE = 2,
  INSUFFICIENT_CONTAINER_PRIVILEGE = 3
}

enum RelatedContentType {
  NEWS_ARTICLE = 1,
  PROFILE_PERSON = 2,
  PROFILE_ORGANIZATION = 3,
  REFERENCE_MATERIAL = 4
}

enum RelatedContentAccess {
  NOT_ACCESSIBLE = 0,
  DIRECT_LINK_ACCESS_OK = 1,
  DIRECT_LINK_LOGIN_REQUIRED = 2,
  DIRECT_LINK_EMBEDDED_VIEW = 3
}

enum UserIdentityType {
  EVERNOTE_USERID = 1,
  EMAIL = 2,
  IDENTITYID = 3
}

struct Data {
  1: optional binary bodyHash,
  2: optional i32 size,
  3: optional binary body,
}

struct UserAttributes {
  1: optional string defaultLocationName,
  2: optional double defaultLatitude,
  3: optional double defaultLongitude,
  4: optional bool preactivation,
  5: optional list<string> viewedPromotions,
  6: optional string incomingEmailAddress,
  7: optional list<string> recentMailedAddresses,
  9: optional string comments,
  11: optional Timestamp dateAgreedToTermsOfService,
  12: optional i32 maxReferrals,
  13: optional i32 referralCount,
  14: optional string refererCode,
  15: optional Timestamp sentEmailDate,
  16: optional i32 sentEmailCount,
  17: optional i32 dailyEmailLimit,
  18: optional Timestamp emailOptOutDate,
  19: optional Timestamp partnerEmailOptInDate,
  20: optional string preferredLanguage,
  21: optional string preferredCountry,
  22: optional bool clipFullPage,
  23: optional string twitterUserName,
  24: optional string twitterId,
  25: optional string groupName,
  26: optional string recognitionLanguage,
  28: optional string referralProof,
  29: optional bool educationalDiscount,
  30: optional string businessAddress,
  31: optional bool hideSponsorBilling,
  33: optional bool useEmailAutoFiling,
  34: optional ReminderEmailConfig reminderEmailConfig,
  35: optional Timestamp emailAddressLastConfirmed,
  36: optional Timestamp passwordUpdated,
  37: optional bool salesforcePushEnabled,
  38: optional bool shouldLogClientEvent,
  39: optional bool optOutMachineLearning,
}

struct BusinessUserAttributes {
  1: optional string title,
  2: optional string location,
  3: optional string department,
  4: optional string mobilePhone,
  5: optional string linkedInProfileUrl,
  6: optional string workPhone,
  7: optional Timestamp companyStartDate,
}

struct Accounting {
  2: optional Timestamp uploadLimitEnd,
  3: optional i64 uploadLimitNextMonth,
  4: optional PremiumOrderStatus premiumServiceStatus,
  5: optional string premiumOrderNumber,
  6: optional string premiumCommerceService,
  7: optional Timestamp premiumServiceStart,
  8: optional string premiumServiceSKU,
  9: optional Timestamp lastSuccessfulCharge,
  10: optional Timestamp lastFailedCharge,
  11: optional string lastFailedChargeReason,
  12: optional Timestamp nextPaymentDue,
  13: optional Timestamp premiumLockUntil,
  14: optional Timestamp updated,
  16: optional string premiumSubscriptionNumber,
  17: optional Timestamp lastRequestedCharge,
  18: optional string currency,
  19: optional i32 unitPrice,
  20: optional i32 businessId,
  21: optional string businessName,
  22: optional BusinessUserRole businessRole,
  23: optional i32 unitDiscount,
  24: optional Timestamp nextChargeDate,
  25: optional i32 availablePoints,
}

struct BusinessUserInfo {
  1: optional i32 businessId,
  2: optional string businessName,
  3: optional BusinessUserRole role,
  4: optional string email,
  5: optional Timestamp updated,
}

struct AccountLimits {
  1: optional i32 userMailLimitDaily,
  2: optional i64 noteSizeMax,
  3: optional i64 resourceSizeMax,
  4: optional i32 userLinkedNotebookMax,
  5: optional i64 uploadLimit,
  6: optional i32 userNoteCountMax,
  7: optional i32 userNotebookCountMax,
  8: optional i32 userTagCountMax,
  9: optional i32 noteTagCountMax,
  10: optional i32 userSavedSearchesMax,
  11: optional i32 noteResourceCountMax,
}

struct User {
  1: optional UserID id,
  2: optional string username,
  3: optional string email,
  4: optional string name,
  6: optional string timezone,
  7: optional PrivilegeLevel privilege,
  21: optional ServiceLevel serviceLevel,
  9: optional Timestamp created,
  10: optional Timestamp updated,
  11: optional Timestamp deleted,
  13: optional bool active,
  14: optional string shardId,
  15: optional UserAttributes attributes,
  16: optional Accounting accounting,
  18: optional BusinessUserInfo businessUserInfo,
  19: optional string photoUrl,
  20: optional Timestamp photoLastUpdated,
  22: optional AccountLimits accountLimits,
}

struct Contact {
  1: optional string name,
  2: optional string id,
  3: optional ContactType type,
  4: optional string photoUrl,
  5: optional Timestamp photoLastUpdated,
  6: optional binary messagingPermit,
  7: optional Timestamp messagingPermitExpires,
}

struct Identity {
  1: required IdentityID id,
  2: optional Contact contact,
  3: optional UserID userId,
  4: optional bool deactivated,
  5: optional bool sameBusiness,
  6: optional bool blocked,
  7: optional bool userConnected,
  8: optional MessageEventID eventId,
}

struct Tag {
  1: optional Guid guid,
  2: optional string name,
  3: optional Guid parentGuid,
  4: optional i32 updateSequenceNum,
}

struct LazyMap {
  1: optional set<string> keysOnly,
  2: optional map<string, string> fullMap,
}

struct ResourceAttributes {
  1: optional string sourceURL,
  2: optional Timestamp timestamp,
  3: optional double latitude,
  4: optional double longitude,
  5: optional double altitude,
  6: optional string cameraMake,
  7: optional string cameraModel,
  8: optional bool clientWillIndex,
  9: optional string recoType,
  10: optional string fileName,
  11: optional bool attachment,
  12: optional LazyMap applicationData,
}

struct Resource {
  1: optional Guid guid,
  2: optional Guid noteGuid,
  3: optional Data data,
  4: optional string mime,
  5: optional i16 width,
  6: optional i16 height,
  7: optional i16 duration,
  8: optional bool active,
  9: optional Data recognition,
  11: optional ResourceAttributes attributes,
  12: optional i32 updateSequenceNum,
  13: optional Data alternateData,
}

struct NoteAttributes {
  1: optional Timestamp subjectDate,
  10: optional double latitude,
  11: optional double longitude,
  12: optional double altitude,
  13: optional string author,
  14: optional string source,
  15: optional string sourceURL,
  16: optional string sourceApplication,
  17: optional Timestamp shareDate,
  18: optional i64 reminderOrder,
  19: optional Timestamp reminderDoneTime,
  20: optional Timestamp reminderTime,
  21: optional string placeName,
  22: optional string contentClass,
  23: optional LazyMap applicationData,
  24: optional string lastEditedBy,
  26: optional map<string, string> classifications,
  27: optional UserID creatorId,
  28: optional UserID lastEditorId,
  29: optional bool sharedWithBusiness,
  30: optional Guid conflictSourceNoteGuid,
  31: optional i32 noteTitleQuality,
}

struct SharedNote {
  1: optional UserID sharerUserID,
  2: optional Identity recipientIdentity,
  3: optional SharedNotePrivilegeLevel privilege,
  4: optional Timestamp serviceCreated,
  5: optional Timestamp serviceUpdated,
  6: optional Timestamp serviceAssigned,
}

struct NoteRestrictions {
  1: optional bool noUpdateTitle,
  2: optional bool noUpdateContent,
  3: optional bool noEmail,
  4: optional bool noShare,
  5: optional bool noSharePublicly,
}

struct NoteLimits {
  1: optional i32 noteResourceCountMax,
  2: optional i64 uploadLimit,
  3: optional i64 resourceSizeMax,
  4: optional i64 noteSizeMax,
  5: optional i64 uploaded,
}

struct Note {
  1: optional Guid guid,
  2: optional string title,
  3: optional string content,
  4: optional binary contentHash,
  5: optional i32 contentLength,
  6: optional Timestamp created,
  7: optional Timestamp updated,
  8: optional Timestamp deleted,
  9: optional bool active,
  10: optional i32 updateSequenceNum,
  11: optional string notebookGuid,
  12: optional list<Guid> tagGuids,
  13: optional list<Resource> resources,
  14: optional NoteAttributes attributes,
  15: optional list<string> tagNames,
  16: optional list<SharedNote> sharedNotes,
  17: optional NoteRestrictions restrictions,
  18: optional NoteLimits limits,
}

struct Publishing {
  1: optional string uri,
  2: optional NoteSortOrder order,
  3: optional bool ascending,
  4: optional string publicDescription,
}

struct BusinessNotebook {
  1: optional string notebookDescription,
  2: optional SharedNotebookPrivilegeLevel privilege,
  3: optional bool recommended,
}

struct SavedSearchScope {
  1: optional bool includeAccount,
  2: optional bool includePersonalLinkedNotebooks,
  3: optional bool includeBusinessLinkedNotebooks,
}

struct SavedSearch {
  1: optional Guid guid,
  2: optional string name,
  3: optional string query,
  4: optional QueryFormat format,
  5: optional i32 updateSequenceNum,
  6: optional SavedSearchScope scope,
}

struct SharedNotebookRecipientSettings {
  1: optional bool reminderNotifyEmail,
  2: optional bool reminderNotifyInApp,
}

struct NotebookRecipientSettings {
  1: optional bool reminderNotifyEmail,
  2: optional bool reminderNotifyInApp,
  3: optional bool inMyList,
  4: optional string stack,
  5: optional RecipientStatus recipientStatus,
}

struct SharedNotebook {
  1: optional i64 id,
  2: optional UserID userId,
  3: optional Guid notebookGuid,
  4: optional string email,
  18: optional IdentityID recipientIdentityId,
  5: optional bool notebookModifiable,
  7: optional Timestamp serviceCreated,
  10: optional Timestamp serviceUpdated,
  8: optional string globalId,
  9: optional string username,
  11: optional SharedNotebookPrivilegeLevel privilege,
  13: optional SharedNotebookRecipientSettings recipientSettings,
  14: optional UserID sharerUserId,
  15: optional string recipientUsername,
  17: optional UserID recipientUserId,
  16: optional Timestamp serviceAssigned,
}

struct CanMoveToContainerRestrictions {
  1: optional CanMoveToContainerStatus canMoveToContainer,
}

struct NotebookRestrictions {
  1: optional bool noReadNotes,
  2: optional bool noCreateNotes,
  3: optional bool noUpdateNotes,
  4: optional bool noExpungeNotes,
  5: optional bool noShareNotes,
  6: optional bool noEmailNotes,
  7: optional bool noSendMessageToRecipients,
  8: optional bool noUpdateNotebook,
  9: optional bool noExpungeNotebook,
  10: optional bool noSetDefaultNotebook,
  11: optional bool noSetNotebookStack,
  12: optional bool noPublishToPublic,
  13: optional bool noPublishToBusinessLibrary,
  14: optional bool noCreateTags,
  15: optional bool noUpdateTags,
  16: optional bool noExpungeTags,
  17: optional bool noSetParentTag,
  18: optional bool noCreateSharedNotebooks,
  19: optional SharedNotebookInstanceRestrictions updateWhichSharedNotebookRestrictions,
  20: optional SharedNotebookInstanceRestrictions expungeWhichSharedNotebookRestrictions,
  21: optional bool noShareNotesWithBusiness,
  22: optional bool noRenameNotebook,
  23: optional bool noSetInMyList,
  24: optional bool noChangeContact,
  26: optional CanMoveToContainerRestrictions canMoveToContainerRestrictions,
  27: optional bool noSetReminderNotifyEmail,
  28: optional bool noSetReminderNotifyInApp,
  29: optional bool noSetRecipientSettingsStack,
  30: optional bool noCanMoveNote,
}

struct Notebook {
  1: optional Guid guid,
  2: optional string name,
  5: optional i32 updateSequenceNum,
  6: optional bool defaultNotebook,
  7: optional Timestamp serviceCreated,
  8: optional Timestamp serviceUpdated,
  10: optional Publishing publishing,
  11: optional bool published,
  12: optional string stack,
  13: optional list<i64> sharedNotebookIds,
  14: optional list<SharedNotebook> sharedNotebooks,
  15: optional BusinessNotebook businessNotebook,
  16: optional User contact,
  17: optional NotebookRestrictions restrictions,
  18: optional NotebookRecipientSettings recipientSettings,
}

struct LinkedNotebook {
  2: optional string shareName,
  3: optional string username,
  4: optional string shardId,
  5: optional string sharedNotebookGlobalId,
  6: optional string uri,
  7: optional Guid guid,
  8: optional i32 updateSequenceNum,
  9: optional string noteStoreUrl,
  10: optional string webApiUrlPrefix,
  11: optional string stack,
  12: optional i32 businessId,
}

struct NotebookDescriptor {
  1: optional Guid guid,
  2: optional string notebookDisplayName,
  3: optional string contactName,
  4: optional bool hasSharedNotebook,
  5: optional i32 joinedUserCount,
}

struct UserProfile {
  1: optional UserID id,
  2: optional string name,
  3: optional string email,
  4: optional string username,
  5: optional BusinessUserAttributes attributes,
  6: optional Timestamp joined,
  7: optional Timestamp photoLastUpdated,
  8: optional string photoUrl,
  9: optional BusinessUserRole role,
  10: optional BusinessUserStatus status,
}

struct RelatedContentImage {
  1: optional string url,
  2: optional i32 width,
  3: optional i32 height,
  4: optional double pixelRatio,
  5: optional i32 fileSize,
}

struct RelatedContent {
  1: optional string contentId,
  2: optional string title,
  3: optional string url,
  4: optional string sourceId,
  5: optional string sourceUrl,
  6: optional string sourceFaviconUrl,
  7: optional string sourceName,
  8: optional Timestamp date,
  9: optional string teaser,
  10: optional list<RelatedContentImage> thumbnails,
  11: optional RelatedContentType contentType,
  12: optional RelatedContentAccess accessType,
  13: optional string visibleUrl,
  14: optional string clipUrl,
  15: optional Contact contact,
  16: optional list<string> authors,
}

struct BusinessInvitation {
  1: optional i32 businessId,
  2: optional string email,
  3: optional BusinessUserRole role,
  4: optional BusinessInvitationStatus status,
  5: optional UserID requesterId,
  6: optional bool fromWorkChat,
  7: optional Timestamp created,
  8: optional Timestamp mostRecentReminder,
}

struct UserIdentity {
  1: optional UserIdentityType type,
  2: optional string stringIdentifier,
  3: optional i64 longIdentifier,
}

// ---- Errors ----

enum EDAMErrorCode {
  UNKNOWN = 1,
  BAD_DATA_FORMAT = 2,
  PERMISSION_DENIED = 3,
  INTERNAL_ERROR = 4,
  DATA_REQUIRED = 5,
  LIMIT_REACHED = 6,
  QUOTA_REACHED = 7,
  INVALID_AUTH = 8,
  AUTH_EXPIRED = 9,
  DATA_CONFLICT = 10,
  ENML_VALIDATION = 11,
  SHARD_UNAVAILABLE = 12,
  LEN_TOO_SHORT = 13,
  LEN_TOO_LONG = 14,
  TOO_FEW = 15,
  TOO_MANY = 16,
  UNSUPPORTED_OPERATION = 17,
  TAKEN_DOWN = 18,
  RATE_LIMIT_REACHED = 19,
  BUSINESS_SECURITY_LOGIN_REQUIRED = 20,
  DEVICE_LIMIT_REACHED = 21,
  OPENID_ALREADY_TAKEN = 22,
  INVALID_OPENID_TOKEN = 23,
  USER_NOT_ASSOCIATED = 24,
  USER_NOT_REGISTERED = 25,
  USER_ALREADY_ASSOCIATED = 26,
  ACCOUNT_CLEAR = 27,
  SSO_AUTHENTICATION_REQUIRED = 28
}

enum EDAMInvalidContactReason {
  BAD_ADDRESS = 0,
  DUPLICATE_CONTACT = 1,
  NO_CONNECTION = 2
}

exception EDAMUserException {
  1: required EDAMErrorCode errorCode,
  2: optional string parameter,
}

exception EDAMSystemException {
  1: required EDAMErrorCode errorCode,
  2: optional string message,
  3: optional i32 rateLimitDuration,
}

exception EDAMNotFoundException {
  1: optional string identifier,
  2: optional string key,
}

exception EDAMInvalidContactsException {
  1: required list<Contact> contacts,
  2: optional string parameter,
  3: optional list<EDAMInvalidContactReason> reasons,
}

// ---- UserStore ----

const i16 EDAM_VERSION_MAJOR = 1
const i16 EDAM_VERSION_MINOR = 28

struct PublicUserInfo {
  1: required UserID userId,
  7: optional ServiceLevel serviceLevel,
  4: optional string username,
  5: optional string noteStoreUrl,
  6: optional string webApiUrlPrefix,
}

struct UserUrls {
  1: optional string noteStoreUrl,
  2: optional string webApiUrlPrefix,
  3: optional string userStoreUrl,
  4: optional string utilityUrl,
  5: optional string messageStoreUrl,
  6: optional string userWebSocketUrl,
}

struct AuthenticationResult {
  1: required Timestamp currentTime,
  2: required string authenticationToken,
  3: required Timestamp expiration,
  4: optional User user,
  5: optional PublicUserInfo publicUserInfo,
  6: optional string noteStoreUrl,
  7: optional string webApiUrlPrefix,
  8: optional bool secondFactorRequired,
  9: optional string secondFactorDeliveryHint,
  10: optional UserUrls urls,
}

struct BootstrapSettings {
  1: required string serviceHost,
  2: required string marketingUrl,
  3: required string supportUrl,
  4: required string accountEmailDomain,
  5: optional bool enableFacebookSharing,
  6: optional bool enableGiftSubscriptions,
  7: optional bool enableSupportTickets,
  8: optional bool enableSharedNotebooks,
  9: optional bool enableSingleNoteSharing,
  10: optional bool enableSponsoredAccounts,
  11: optional bool enableTwitterSharing,
  12: optional bool enableLinkedInSharing,
  13: optional bool enablePublicNotebooks,
  16: optional bool enableGoogle,
}

struct BootstrapProfile {
  1: required string name,
  2: required BootstrapSettings settings,
}

struct BootstrapInfo {
  1: required list<BootstrapProfile> profiles,
}

struct AuthenticationParameters {
  1: optional string usernameOrEmail,
  2: optional string password,
  3: optional string ssoLoginToken,
  4: optional string consumerKey,
  5: optional string consumerSecret,
  6: optional string deviceIdentifier,
  7: optional string deviceDescription,
  8: optional bool supportsTwoFactor,
  9: optional bool supportsBusinessOnlyAccounts,
}

service UserStore {
  bool checkVersion(1:string clientName, 2:i16 edamVersionMajor, 3:i16 edamVersionMinor)

  BootstrapInfo getBootstrapInfo(1:string locale)

  AuthenticationResult authenticateLongSession(1:string username, 2:string password, 3:string consumerKey, 4:string consumerSecret, 5:string deviceIdentifier, 6:string deviceDescription, 7:bool supportsTwoFactor) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  AuthenticationResult completeTwoFactorAuthentication(1:string authenticationToken, 2:string oneTimeCode, 3:string deviceIdentifier, 4:string deviceDescription) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  void revokeLongSession(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  AuthenticationResult authenticateToBusiness(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  User getUser(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  PublicUserInfo getPublicUserInfo(1:string username) throws (1:EDAMNotFoundException notFoundException, 2:EDAMSystemException systemException, 3:EDAMUserException userException)

  UserUrls getUserUrls(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  void inviteToBusiness(1:string authenticationToken, 2:string emailAddress) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  void removeFromBusiness(1:string authenticationToken, 2:string emailAddress) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  void updateBusinessUserIdentifier(1:string authenticationToken, 2:string oldEmailAddress, 3:string newEmailAddress) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<UserProfile> listBusinessUsers(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  list<BusinessInvitation> listBusinessInvitations(1:string authenticationToken, 2:bool includeRequestedInvitations) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  AccountLimits getAccountLimits(1:ServiceLevel serviceLevel) throws (1:EDAMUserException userException)

  AuthenticationResult authenticateLongSessionV2(1:AuthenticationParameters authParams) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  string getNAPAccessToken(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

}

// ---- NoteStore ----

enum ShareRelationshipPrivilegeLevel {
  READ_NOTEBOOK = 0,
  READ_NOTEBOOK_PLUS_ACTIVITY = 10,
  MODIFY_NOTEBOOK_PLUS_ACTIVITY = 20,
  FULL_ACCESS = 30
}

struct SyncState {
  1: required Timestamp currentTime,
  2: required Timestamp fullSyncBefore,
  3: required i32 updateCount,
  4: optional i64 uploaded,
  5: optional Timestamp userLastUpdated,
  6: optional MessageEventID userMaxMessageEventId,
}

struct SyncChunk {
  1: required Timestamp currentTime,
  2: optional i32 chunkHighUSN,
  3: required i32 updateCount,
  4: optional list<Note> notes,
  5: optional list<Notebook> notebooks,
  6: optional list<Tag> tags,
  7: optional list<SavedSearch> searches,
  8: optional list<Resource> resources,
  9: optional list<Guid> expungedNotes,
  10: optional list<Guid> expungedNotebooks,
  11: optional list<Guid> expungedTags,
  12: optional list<Guid> expungedSearches,
  13: optional list<LinkedNotebook> linkedNotebooks,
  14: optional list<Guid> expungedLinkedNotebooks,
}

struct SyncChunkFilter {
  1: optional bool includeNotes,
  2: optional bool includeNoteResources,
  3: optional bool includeNoteAttributes,
  4: optional bool includeNotebooks,
  5: optional bool includeTags,
  6: optional bool includeSearches,
  7: optional bool includeResources,
  8: optional bool includeLinkedNotebooks,
  9: optional bool includeExpunged,
  10: optional bool includeNoteApplicationDataFullMap,
  12: optional bool includeResourceApplicationDataFullMap,
  13: optional bool includeNoteResourceApplicationDataFullMap,
  17: optional bool includeSharedNotes,
  16: optional bool omitSharedNotebooks,
  11: optional string requireNoteContentClass,
  15: optional set<string> notebookGuids,
}

struct NoteFilter {
  1: optional i32 order,
  2: optional bool ascending,
  3: optional string words,
  4: optional Guid notebookGuid,
  5: optional list<Guid> tagGuids,
  6: optional string timeZone,
  7: optional bool inactive,
  8: optional string emphasized,
  9: optional bool includeAllReadableNotebooks,
  15: optional bool includeAllReadableWorkspaces,
  10: optional string context,
  11: optional string rawWords,
  12: optional binary searchContextBytes,
}

struct NoteList {
  1: required i32 startIndex,
  2: required i32 totalNotes,
  3: required list<Note> notes,
  4: optional list<string> stoppedWords,
  5: optional list<string> searchedWords,
  6: optional i32 updateCount,
  7: optional binary searchContextBytes,
  8: optional string debugInfo,
}

struct NoteMetadata {
  1: required Guid guid,
  2: optional string title,
  5: optional i32 contentLength,
  6: optional Timestamp created,
  7: optional Timestamp updated,
  8: optional Timestamp deleted,
  10: optional i32 updateSequenceNum,
  11: optional string notebookGuid,
  12: optional list<Guid> tagGuids,
  14: optional NoteAttributes attributes,
  20: optional string largestResourceMime,
  21: optional i32 largestResourceSize,
}

struct NotesMetadataList {
  1: required i32 startIndex,
  2: required i32 totalNotes,
  3: required list<NoteMetadata> notes,
  4: optional list<string> stoppedWords,
  5: optional list<string> searchedWords,
  6: optional i32 updateCount,
  7: optional binary searchContextBytes,
  9: optional string debugInfo,
}

struct NotesMetadataResultSpec {
  2: optional bool includeTitle,
  5: optional bool includeContentLength,
  6: optional bool includeCreated,
  7: optional bool includeUpdated,
  8: optional bool includeDeleted,
  10: optional bool includeUpdateSequenceNum,
  11: optional bool includeNotebookGuid,
  12: optional bool includeTagGuids,
  14: optional bool includeAttributes,
  20: optional bool includeLargestResourceMime,
  21: optional bool includeLargestResourceSize,
}

struct NoteCollectionCounts {
  1: optional map<Guid, i32> notebookCounts,
  2: optional map<Guid, i32> tagCounts,
  3: optional i32 trashCount,
}

struct NoteResultSpec {
  1: optional bool includeContent,
  2: optional bool includeResourcesData,
  3: optional bool includeResourcesRecognition,
  4: optional bool includeResourcesAlternateData,
  5: optional bool includeSharedNotes,
  6: optional bool includeNoteAppDataValues,
  7: optional bool includeResourceAppDataValues,
  8: optional bool includeAccountLimits,
}

struct NoteEmailParameters {
  1: optional string guid,
  2: optional Note note,
  3: optional list<string> toAddresses,
  4: optional list<string> ccAddresses,
  5: optional string subject,
  6: optional string message,
}

struct NoteVersionId {
  1: required i32 updateSequenceNum,
  2: required Timestamp updated,
  3: required Timestamp saved,
  4: required string title,
  5: optional UserID lastEditorId,
}

struct RelatedQuery {
  1: optional string noteGuid,
  2: optional string plainText,
  3: optional NoteFilter filter,
  4: optional string referenceUri,
  5: optional string context,
  6: optional string cacheKey,
}

struct RelatedResult {
  1: optional list<Note> notes,
  2: optional list<Notebook> notebooks,
  3: optional list<Tag> tags,
  4: optional list<NotebookDescriptor> containingNotebooks,
  5: optional string debugInfo,
  6: optional list<UserProfile> experts,
  7: optional list<RelatedContent> relatedContent,
  8: optional string cacheKey,
  9: optional i32 cacheExpires,
}

struct RelatedResultSpec {
  1: optional i32 maxNotes,
  2: optional i32 maxNotebooks,
  3: optional i32 maxTags,
  4: optional bool writableNotebooksOnly,
  5: optional bool includeContainingNotebooks,
  6: optional bool includeDebugInfo,
  7: optional i32 maxExperts,
  8: optional i32 maxRelatedContent,
  9: optional set<RelatedContentType> relatedContentTypes,
}

struct UpdateNoteIfUsnMatchesResult {
  1: optional Note note,
  2: optional bool updated,
}

struct ShareRelationshipRestrictions {
  1: optional bool noSetReadOnly,
  2: optional bool noSetReadPlusActivity,
  3: optional bool noSetModify,
  4: optional bool noSetFullAccess,
}

struct InvitationShareRelationship {
  1: optional string displayName,
  2: optional UserIdentity recipientUserIdentity,
  3: optional ShareRelationshipPrivilegeLevel privilege,
  5: optional UserID sharerUserId,
}

struct MemberShareRelationship {
  1: optional string displayName,
  2: optional UserID recipientUserId,
  3: optional ShareRelationshipPrivilegeLevel bestPrivilege,
  4: optional ShareRelationshipPrivilegeLevel individualPrivilege,
  5: optional ShareRelationshipRestrictions restrictions,
  6: optional UserID sharerUserId,
}

struct ShareRelationships {
  1: optional list<InvitationShareRelationship> invitations,
  2: optional list<MemberShareRelationship> memberships,
  3: optional ShareRelationshipRestrictions invitationRestrictions,
}

struct ManageNotebookSharesParameters {
  1: optional string notebookGuid,
  2: optional string inviteMessage,
  3: optional list<MemberShareRelationship> membershipsToUpdate,
  4: optional list<InvitationShareRelationship> invitationsToCreateOrUpdate,
  5: optional list<UserIdentity> unshares,
}

struct ManageNotebookSharesError {
  1: optional UserIdentity userIdentity,
  2: optional EDAMUserException userException,
  3: optional EDAMNotFoundException notFoundException,
}

struct ManageNotebookSharesResult {
  1: optional list<ManageNotebookSharesError> errors,
}

struct SharedNoteTemplate {
  1: optional Guid noteGuid,
  4: optional MessageThreadID recipientThreadId,
  2: optional list<Contact> recipientContacts,
  3: optional SharedNotePrivilegeLevel privilege,
}

struct NotebookShareTemplate {
  1: optional Guid notebookGuid,
  4: optional MessageThreadID recipientThreadId,
  2: optional list<Contact> recipientContacts,
  3: optional SharedNotebookPrivilegeLevel privilege,
}

struct CreateOrUpdateNotebookSharesResult {
  1: optional i32 updateSequenceNum,
  2: optional list<SharedNotebook> matchingShares,
}

struct NoteShareRelationshipRestrictions {
  1: optional bool noSetReadNote,
  2: optional bool noSetModifyNote,
  3: optional bool noSetFullAccess,
}

struct NoteMemberShareRelationship {
  1: optional string displayName,
  2: optional UserID recipientUserId,
  3: optional SharedNotePrivilegeLevel privilege,
  4: optional NoteShareRelationshipRestrictions restrictions,
  5: optional UserID sharerUserId,
}

struct NoteInvitationShareRelationship {
  1: optional string displayName,
  2: optional IdentityID recipientIdentityId,
  3: optional SharedNotePrivilegeLevel privilege,
  5: optional UserID sharerUserId,
}

struct NoteShareRelationships {
  1: optional list<NoteInvitationShareRelationship> invitations,
  2: optional list<NoteMemberShareRelationship> memberships,
  3: optional NoteShareRelationshipRestrictions invitationRestrictions,
}

struct ManageNoteSharesParameters {
  1: optional string noteGuid,
  2: optional list<NoteMemberShareRelationship> membershipsToUpdate,
  3: optional list<NoteInvitationShareRelationship> invitationsToUpdate,
  4: optional list<UserID> membershipsToUnshare,
  5: optional list<IdentityID> invitationsToUnshare,
}

struct ManageNoteSharesError {
  1: optional IdentityID identityID,
  2: optional UserID userID,
  3: optional EDAMUserException userException,
  4: optional EDAMNotFoundException notFoundException,
}

struct ManageNoteSharesResult {
  1: optional list<ManageNoteSharesError> errors,
}

service NoteStore {
  SyncState getSyncState(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  SyncChunk getFilteredSyncChunk(1:string authenticationToken, 2:i32 afterUSN, 3:i32 maxEntries, 4:SyncChunkFilter filter) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  SyncState getLinkedNotebookSyncState(1:string authenticationToken, 2:LinkedNotebook linkedNotebook) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  SyncChunk getLinkedNotebookSyncChunk(1:string authenticationToken, 2:LinkedNotebook linkedNotebook, 3:i32 afterUSN, 4:i32 maxEntries, 5:bool fullSyncOnly) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<Notebook> listNotebooks(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  list<Notebook> listAccessibleBusinessNotebooks(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  Notebook getNotebook(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Notebook getDefaultNotebook(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  Notebook createNotebook(1:string authenticationToken, 2:Notebook notebook) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 updateNotebook(1:string authenticationToken, 2:Notebook notebook) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 expungeNotebook(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<Tag> listTags(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  list<Tag> listTagsByNotebook(1:string authenticationToken, 2:Guid notebookGuid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Tag getTag(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Tag createTag(1:string authenticationToken, 2:Tag tag) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 updateTag(1:string authenticationToken, 2:Tag tag) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  void untagAll(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 expungeTag(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<SavedSearch> listSearches(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  SavedSearch getSearch(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  SavedSearch createSearch(1:string authenticationToken, 2:SavedSearch search) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException)

  i32 updateSearch(1:string authenticationToken, 2:SavedSearch search) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 expungeSearch(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 findNoteOffset(1:string authenticationToken, 2:NoteFilter filter, 3:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  NotesMetadataList findNotesMetadata(1:string authenticationToken, 2:NoteFilter filter, 3:i32 offset, 4:i32 maxNotes, 5:NotesMetadataResultSpec resultSpec) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  NoteCollectionCounts findNoteCounts(1:string authenticationToken, 2:NoteFilter filter, 3:bool withTrash) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note getNoteWithResultSpec(1:string authenticationToken, 2:Guid guid, 3:NoteResultSpec resultSpec) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note getNote(1:string authenticationToken, 2:Guid guid, 3:bool withContent, 4:bool withResourcesData, 5:bool withResourcesRecognition, 6:bool withResourcesAlternateData) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  LazyMap getNoteApplicationData(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  string getNoteApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 setNoteApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key, 4:string value) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 unsetNoteApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  string getNoteContent(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  string getNoteSearchText(1:string authenticationToken, 2:Guid guid, 3:bool noteOnly, 4:bool tokenizeForIndexing) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  string getResourceSearchText(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<string> getNoteTagNames(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note createNote(1:string authenticationToken, 2:Note note) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note updateNote(1:string authenticationToken, 2:Note note) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 deleteNote(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 expungeNote(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note copyNote(1:string authenticationToken, 2:Guid noteGuid, 3:Guid toNotebookGuid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  list<NoteVersionId> listNoteVersions(1:string authenticationToken, 2:Guid noteGuid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Note getNoteVersion(1:string authenticationToken, 2:Guid noteGuid, 3:i32 updateSequenceNum, 4:bool withResourcesData, 5:bool withResourcesRecognition, 6:bool withResourcesAlternateData) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Resource getResource(1:string authenticationToken, 2:Guid guid, 3:bool withData, 4:bool withRecognition, 5:bool withAttributes, 6:bool withAlternateData) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  LazyMap getResourceApplicationData(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  string getResourceApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 setResourceApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key, 4:string value) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 unsetResourceApplicationDataEntry(1:string authenticationToken, 2:Guid guid, 3:string key) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  i32 updateResource(1:string authenticationToken, 2:Resource resource) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  binary getResourceData(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Resource getResourceByHash(1:string authenticationToken, 2:Guid noteGuid, 3:binary contentHash, 4:bool withData, 5:bool withRecognition, 6:bool withAlternateData) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  binary getResourceRecognition(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  binary getResourceAlternateData(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  ResourceAttributes getResourceAttributes(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  Notebook getPublicNotebook(1:UserID userId, 2:string publicUri) throws (1:EDAMSystemException systemException, 2:EDAMNotFoundException notFoundException)

  SharedNotebook shareNotebook(1:string authenticationToken, 2:SharedNotebook sharedNotebook, 3:string message) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  CreateOrUpdateNotebookSharesResult createOrUpdateNotebookShares(1:string authenticationToken, 2:NotebookShareTemplate shareTemplate) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException, 4:EDAMInvalidContactsException invalidContactsException)

  i32 updateSharedNotebook(1:string authenticationToken, 2:SharedNotebook sharedNotebook) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  Notebook setNotebookRecipientSettings(1:string authenticationToken, 2:string notebookGuid, 3:NotebookRecipientSettings recipientSettings) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  list<SharedNotebook> listSharedNotebooks(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  LinkedNotebook createLinkedNotebook(1:string authenticationToken, 2:LinkedNotebook linkedNotebook) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  i32 updateLinkedNotebook(1:string authenticationToken, 2:LinkedNotebook linkedNotebook) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  list<LinkedNotebook> listLinkedNotebooks(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  i32 expungeLinkedNotebook(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  AuthenticationResult authenticateToSharedNotebook(1:string shareKeyOrGlobalId, 2:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  SharedNotebook getSharedNotebookByAuth(1:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  void emailNote(1:string authenticationToken, 2:NoteEmailParameters parameters) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  string shareNote(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  void stopSharingNote(1:string authenticationToken, 2:Guid guid) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  AuthenticationResult authenticateToSharedNote(1:string guid, 2:string noteKey, 3:string authenticationToken) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  RelatedResult findRelated(1:string authenticationToken, 2:RelatedQuery query, 3:RelatedResultSpec resultSpec) throws (1:EDAMUserException userException, 2:EDAMSystemException systemException, 3:EDAMNotFoundException notFoundException)

  UpdateNoteIfUsnMatchesResult updateNoteIfUsnMatches(1:string authenticationToken, 2:Note note) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  ManageNotebookSharesResult manageNotebookShares(1:string authenticationToken, 2:ManageNotebookSharesParameters parameters) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

  ShareRelationships getNotebookShares(1:string authenticationToken, 2:string notebookGuid) throws (1:EDAMUserException userException, 2:EDAMNotFoundException notFoundException, 3:EDAMSystemException systemException)

}
