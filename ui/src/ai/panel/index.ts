// The personal AI panel, loaded on demand by the planner.
export { PersonalAIPanel, type ApplyOutcome, type PanelSelection, type PersonalAIPanelPorts, type PersonalAIPanelProps } from './PersonalAIPanel';
