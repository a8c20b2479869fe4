// The interface's copy of the host's limits; the host enforces them.
export const platformLimits = Object.freeze({
  workspaceFileBytes: 78_643_200,
  workspacePayloadBytes: 52_428_800,
  kdfIterations: 600_000,
  filePasswordMinLength: 8,
  filePasswordMaxLength: 1024,
  fileNameMaxLength: 160,
  cargoTableBytes: 10_000_000,
  projectJsonBytes: 25_000_000,
  cloudCopyBytes: 4_194_304,
  cloudDefaultBodyBytes: 50_000,
  cloudResponseBytes: 8_388_608,
  cloudRequestTimeoutMs: 30_000,
  cloudCookieAccessMaxAgeSeconds: 86_400,
  cloudCookieRefreshMaxAgeSeconds: 2_592_000,
  cloudQueryValueMaxLength: 200,
  secretStageTtlSeconds: 120,
  secretStageMax: 2,
  shareMaxExpiryDays: 365,
  shareSnapshotBytes: 1_048_576,
  aiModelsTimeoutMs: 20_000,
  aiChatTimeoutMs: 90_000,
  aiResponseBytes: 2_500_000,
  aiRequestBytes: 4_194_304,
  aiKeyMaxLength: 500,
  aiMaxOutputTokensMin: 512,
  aiMaxOutputTokensMax: 4000,
  aiMaxCostUsdMax: 1,
  recoveryPreviousCopies: 1,
  openQueueMax: 8,
});

export const workspaceOpenFilter = Object.freeze({
  description: 'Quillabrandt workspace',
  extensions: Object.freeze(['.quillabrandt', '.json']),
});
export const workspaceSaveFilter = Object.freeze({
  description: 'Quillabrandt workspace',
  extensions: Object.freeze(['.quillabrandt']),
});
