namespace se {}
