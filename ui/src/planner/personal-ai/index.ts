// The personal assistant's button and dock on the planner page, and how its
// proposal is applied to the project.
export { PersonalAIButton, PersonalAIDock, type PersonalAIDockProps } from './PersonalAIDock';
