// The personal AI panel, loaded on demand by the planner, and its money format.
export { PersonalAIPanel, type ApplyOutcome, type PanelSelection, type PersonalAIPanelPorts, type PersonalAIPanelProps } from './PersonalAIPanel';
export { usd } from './format';
