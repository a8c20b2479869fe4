// The simple mode: how the experience is resolved and mirrored, the start
// screen, the project actions, the guide and the short result.
import './simple.css';

export { EXPERIENCE_MIRROR_KEY, ExperienceMirror, resolvePlannerExperience } from './experience';
export { useResolvedExperience } from './useExperience';
export { ExperienceProvider, useExperience } from './context';
export { ExperienceSwitch } from './ExperienceSwitch';
export { PlannerStart, PlannerProjectActions } from './PlannerStart';
export { ProjectActions, StartScreen } from './ProjectActions';
export { PlannerGuide } from './PlannerGuide';
export { SimpleResult } from './SimpleResult';
export { SimpleLayout } from './SimpleLayout';
export { guideState, type GuideStep } from './guide';
export { loadDemo, startNewProject, TUTORIAL_TEXTS } from './start';
