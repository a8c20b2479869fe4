// The checks tab: the summary of what the engine verified, the quality,
// balance, axle, securing and unit-code panels, and the axle review.
export { ChecksTab, ChecksTabMark, type ChecksTabProps } from './ChecksTab';
export { AxleLoadTable, AxleLoadsPanel, type AxleLoadTableProps, type AxleLoadsPanelProps } from './AxleLoads';
export { ContainerBalancePanel, type ContainerBalancePanelProps } from './ContainerBalancePanel';
export { QualityChecks, type QualityChecksProps } from './QualityChecks';
export { CheckViewsProvider, type CheckViews, type LayoutPreviewProps, type QualityMetricsProps } from './views';
export { checksNeedAttention, summaryRows, unplacedRows } from './summary';
export { SecuringCasesPanel, type SecuringCasesPanelProps } from './SecuringCasesPanel';
export { UnitIdentifiersPanel, type UnitIdentifiersPanelProps } from './UnitIdentifiersPanel';
export { editStateKey, saveSecuringCases, saveUnitCodes, type RenderedOn } from './save';
export { AxleReview, AxleReviewHost, type AxleReviewProps } from './AxleReview';
